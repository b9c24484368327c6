// The two dialogs that ask the user: how to find the phone, and its password.
#pragma once

#include "platform/window/window.h"

enum class DialogResult { Ok, Cancel };

DialogResult runConfigDialog(WindowHandle owner);
DialogResult runPasswordDialog(WindowHandle owner);
