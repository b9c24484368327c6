// For the scripted driver's tests only: no display driver calls it.
#pragma once

// Forgets this thread's windows (no messages sent), queue, focus and key
// state, so that the next test starts clean.
void commonResetThread();
