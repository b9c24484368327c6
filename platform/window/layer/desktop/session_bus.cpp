/*
 * Splits a bus address at its semicolons, keeps the entries that begin with unix: and joins them
 * again in their old order. The two public functions share that walk and differ in one test: the
 * answering one also decodes each entry into a socket address and tries to connect. Nothing is
 * stored between calls, so an answer describes only the moment of the call.
 */
#include "platform/window/layer/desktop/session_bus.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace session_bus {
namespace {

template <typename Each>
void forEachEntry(const std::string& address, Each each) {
    // The bound keeps compare from being asked for a start past the end, which would throw. In
    // "unix:path=/a;tcp:x" the first entry ends at 12, the second starts at 13, and 19 then ends
    // the loop.
    for (std::size_t start = 0; start <= address.size();) {
        std::size_t end = address.find(';', start);
        if (end == std::string::npos) end = address.size();
        if (address.compare(start, 5, "unix:") == 0) each(address.substr(start, end - start));
        start = end + 1;
    }
}

// An address value with its %XX escapes undone; false when one is broken.
bool unescaped(const std::string& value, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // Both digits are checked here because std::stoi throws on text that is no number. "%2" at
        // the end of a value fails.
        if (i + 2 >= value.size() || !std::isxdigit(static_cast<unsigned char>(value[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(value[i + 2])))
            return false;
        out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return true;
}

// A connect to the entry's socket, closed at once: no byte is sent.
bool answers(const std::string& entry) {
    sockaddr_un target{};
    target.sun_family = AF_UNIX;
    socklen_t length = 0;
    // Dropping five characters relies on the caller: forEachEntry passes on only entries that
    // start with "unix:".
    std::string params = entry.substr(5), value;
    for (std::size_t start = 0; start < params.size();) {
        std::size_t end = params.find(',', start);
        if (end == std::string::npos) end = params.size();
        const std::string pair = params.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos || !unescaped(pair.substr(equals + 1), value)) return false;
        const std::string key = pair.substr(0, equals);
        bool abstract = false;
        if (key == "path") {
        } else if (key == "abstract") {
            abstract = true;
        } else if (key == "runtime" && value == "yes") {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            if (!runtime || runtime[0] != '/') return false;
            value = std::string(runtime) + "/bus";
        } else {
            continue;  // guid= and the like
        }
        const std::size_t room = sizeof target.sun_path - (abstract ? 1 : 0);
        // One byte stays free for the terminating zero of a path. An escape such as %00 could put
        // a zero inside the name and cut a path short, so it is refused.
        if (value.empty() || value.size() >= room || value.find('\0') != std::string::npos) return false;
        std::memcpy(target.sun_path + (abstract ? 1 : 0), value.data(), value.size());
        // An abstract name is told apart by the zero byte in front, left from the initialisation,
        // and it ends where length says, so length must count exactly that byte and the name.
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + value.size() + (abstract ? 1 : 0));
    }
    if (length == 0) return false;  // dir= and tmpdir= are for listening
    // Non-blocking, so that a full backlog gives EAGAIN at once instead of holding up the caller.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // EAGAIN: a bus whose backlog is full is still there.
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&target), length) == 0 || errno == EAGAIN;
    close(fd);
    return connected;
}

}  // namespace

std::string unixEntries(const std::string& address) {
    std::string kept;
    forEachEntry(address, [&](const std::string& entry) { kept += (kept.empty() ? "" : ";") + entry; });
    return kept;
}

std::string answeringUnixEntries(const std::string& address) {
    std::string kept;
    forEachEntry(address, [&](const std::string& entry) {
        if (answers(entry)) kept += (kept.empty() ? "" : ";") + entry;
    });
    return kept;
}

}  // namespace session_bus
