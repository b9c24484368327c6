// The trace goes to file descriptor 2 or to a file opened for appending:
// write(2) of a whole line with O_APPEND keeps lines whole across threads.
#include "platform/trace/trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int sink = -1;

}  // namespace

bool traceOpen() {
    const char* value = std::getenv("QUENDRA_TRACE");
    if (value == nullptr || value[0] == '\0' || std::strcmp(value, "0") == 0) return false;
    if (std::strcmp(value, "1") == 0) {
        sink = STDERR_FILENO;
        return true;
    }
    sink = open(value, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    return sink >= 0;
}

void traceWrite(const char* line, std::size_t length) {
    if (sink < 0) return;
    ssize_t n;
    do {
        n = write(sink, line, length);
    } while (n < 0 && errno == EINTR);
}
