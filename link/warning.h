// The warning box of the link's failures, shown from the main thread or from
// the receiver thread (the window layer's message box works from any thread).
#pragma once

struct Window;

// Caption `title`, text errorText(error), one OK button; owner may be null.
// Returns when the user has pressed OK.
void showError(Window* owner);
