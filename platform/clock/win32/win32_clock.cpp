// Real time on Windows: Sleep and GetTickCount.
#include "platform/clock/clock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

void sleepTick() { Sleep(100); }

std::uint32_t tickCount() { return GetTickCount(); }
