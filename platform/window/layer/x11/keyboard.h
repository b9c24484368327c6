// The X driver's keyboard: key events through the input method to the
// common layer's key reports (keyboard.cpp), and the input method itself
// (input_method.cpp). The tables that need no display are in keys/keymap.h.
#pragma once

#include "platform/window/layer/x11/x11.h"

namespace x11 {

void loadKeyboard(XThread& t);
void ensureKeyboard(XThread& t);
// A KeyPress/KeyRelease from the queue: through the input method, then reported.
bool keyArrived(XThread& t, XEvent& event);
// Gives up on the key events the input method took and has not answered: their
// keys are reported now, their characters when a late answer comes.
bool settlePendingKey(XThread& t);
// Plain key input (a password field) ends: the key events still held, in flight
// or remembered for a late answer, and a pending accent are dropped, wiped. Keys
// in flight then were typed into the field, not into what has the focus now.
void forgetKeys(XThread& t);
void keysHeldFromServer(XThread& t);

// input_method.cpp
void openInputMethod(XThread& t);  // once per thread, at the first key
void createInputContext(XThread& t, driver::Surface* top);

}  // namespace x11
