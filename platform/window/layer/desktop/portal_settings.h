// The desktop portal's appearance settings (color-scheme, contrast) over the
// session bus, through libdbus loaded at run time. Nothing here knows of a
// display: any driver asks before its first window and follows the changes.
//
// One thread of its own holds the bus connection: it connects, asks, and then
// waits for the portal's signals. The caller never waits on the bus itself,
// only up to a fixed time for the first answers, so a bus that is full,
// silent, slow or gone cannot hold a window back.
#pragma once

namespace portal_settings {

struct Appearance {
    int colorScheme = -1;  // 0 no preference, 1 dark, 2 light; -1 not said
    int contrast = -1;     // 0 normal, 1 high; -1 not said
};

// Starts asking, once per process; returns at once. No session bus address:
// nothing is started (a bus is never launched for us).
void start();
// What the portal said, waiting for its first answers until `firstWaitMs`
// after start() at most; later calls never wait.
Appearance awaitFirst();
Appearance current();
// The first answers are in, or came to nothing without a wait (not a bus
// that is silent, full or slow): then another question on the bus ends soon too.
bool settled();
// Readable when the values changed since the last takeChange(); -1 before start().
int changeDescriptor();
// Empties the descriptor; true when something changed since the last call.
bool takeChange();

constexpr int firstWaitMs = 50;

}  // namespace portal_settings
