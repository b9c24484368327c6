// Screen-reader support for the X11 driver: the hooks the rest of the driver
// calls. Everything is a no-op unless an accessibility bus was found when the
// first connection opened; only then is the module that speaks to it loaded.
#pragma once

#include "platform/window/layer/x11/x11.h"

namespace x11::accessibility {

void threadOpened(XThread& t);    // after driver::open() has set up the connection
void threadClosing(XThread& t);   // before driver::close() tears it down
void windowShown();               // a top-level window's map is on its way
// Publishes what the thread's shown windows look like now, if it changed.
// Called where the thread goes idle and where a window disappears.
void sync(XThread& t);
// A key press whose messages were posted: true when a reader is served, and
// the thread then handles them before it dispatches anything more, so that
// syncAfterKey, where it next waits, tells that key's change on its own.
bool keyDispatched();
void syncAfterKey(XThread& t);
void surfaceGone(driver::Surface* surface);
// The text the program drew last in a top-level window of its own (the main
// window's line); dialogs and controls are described from their records.
void textDrawn(const driver::Surface* surface, const char* ansi, int length);
// The descriptor the event wait also polls (-1 when inactive), and the
// actions a screen reader asked for: true when one was posted.
int wakeDescriptor();
// Tells a screen reader of a key a window of ours received, before anything
// else sees it; true when the reader took it (the key then goes no further).
bool keyForReaders(XThread& t, const XKeyEvent& event);
bool runRequests(XThread& t);

}  // namespace x11::accessibility
