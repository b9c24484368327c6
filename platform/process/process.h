// Ending the process: on request (SIGTERM, SIGINT) and at the program's end,
// without running destructors that the receiver and keep-alive threads could
// still be using. Start with installTerminationHandlers and endProcess.
#pragma once

// SIGTERM and SIGINT end the process at once with status 0; the kernel closes
// the socket, and a temporary file a store left behind goes at the next store.
void installTerminationHandlers();

// Ends the process with `status`: no static destructors, no atexit handlers,
// so detached threads never see their state torn down under them.
[[noreturn]] void endProcess(int status);
