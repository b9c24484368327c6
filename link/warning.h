// The warning box of the link's failures, shown from the main thread or from
// the receiver thread (the window layer's message box works from any thread).
#pragma once

#include "core/client_state.h"

struct Window;

// Caption `title`, text errorText(error), one OK button; owner may be null.
// Returns when the user has pressed OK.
void showError(Window* owner);
// The same box with the text of a code the caller holds: `error` is shared by
// every thread, and another one may have stored its own code there since.
void showError(Window* owner, ErrorCode code);
