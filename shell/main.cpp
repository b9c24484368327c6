// quendra-km: work an IP desk phone's display with this computer's keyboard
// and mouse. The whole flow is runProgram in startup.cpp; the window's
// messages are in main_window.cpp.
#include "platform/process/process.h"
#include "shell/startup.h"

int main() {
    protectProcess();  // before anything that could load a library or hold a secret
    installTerminationHandlers();
    // The receiver and keep-alive threads are detached and may still run:
    // end without static destructors.
    endProcess(runProgram());
}
