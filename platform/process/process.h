// Ending the process: on request (SIGTERM, SIGINT) and at the program's end,
// without running destructors that the receiver and keep-alive threads could
// still be using. Start with installTerminationHandlers and endProcess.
#pragma once

// The first call of the program. On Linux the process is made undumpable for
// its whole run (no core file, no ptrace or /proc/PID/mem from the user's
// other processes): the password is in memory until the login, and after it
// the X connection's credentials and every key sent to the phone still are.
// On Windows a DLL loaded later by name is looked for in System32 only,
// never in the program's folder (a Downloads folder, say) or the current one.
void protectProcess();

// SIGTERM and SIGINT end the process at once with status 0; the kernel closes
// the socket, and a temporary file a store left behind goes at the next store.
void installTerminationHandlers();

// Ends the process with `status`: no static destructors, no atexit handlers,
// so detached threads never see their state torn down under them.
[[noreturn]] void endProcess(int status);
