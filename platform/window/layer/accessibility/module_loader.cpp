#include "platform/window/layer/accessibility/module_loader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace accessible {
namespace {

// Who may have written an entry on the module's way: root or this user. A
// folder others may write to is safe only when sticky (/tmp): an entry in it
// stays its owner's, and that entry is checked in turn. Group root is root's.
std::string unsafeBecause(const struct stat& info) {
    if (info.st_uid != 0 && info.st_uid != geteuid()) return "is owned by uid " + std::to_string(info.st_uid);
    if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) return {};
    if (info.st_mode & S_IWOTH) return "is writable by anyone";
    if ((info.st_mode & S_IWGRP) && info.st_gid != 0) return "is writable by group " + std::to_string(info.st_gid);
    return {};
}

// Opens a canonical path an entry at a time from the root, following no link,
// and checks each folder as opened and then the open file: what was checked
// is what gets loaded. -1, with the reason in why, when it may not be.
int openChecked(const std::string& path, std::string& why) {
    int at = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string where = "/";
    std::size_t from = 1;
    bool file = false;
    for (;;) {
        struct stat info;
        if (at < 0 || fstat(at, &info) != 0) {
            why = where + ": " + std::strerror(errno);
        } else if (std::string reason = unsafeBecause(info); !reason.empty()) {
            why = where + " " + reason;
        } else if (file) {
            if (S_ISREG(info.st_mode)) return at;
            why = "not a regular file";
        } else {
            const std::size_t slash = path.find('/', from);
            file = slash == std::string::npos;
            const std::string name = path.substr(from, file ? slash : slash - from);
            const int next = openat(at, name.c_str(), (file ? O_RDONLY | O_NONBLOCK : O_PATH | O_DIRECTORY) |
                                                          O_NOFOLLOW | O_CLOEXEC);
            close(at);
            at = next;
            where = file ? "the file" : path.substr(0, slash);
            from = slash + 1;
            continue;
        }
        if (at >= 0) close(at);
        return -1;
    }
}

}  // namespace

// From where the program was installed, or from beside it; nothing else. The
// install folder counts only for the executable in the configured bindir: a
// copy elsewhere, or a build tree, must not reach above its own folder, where
// anyone may have made the folders it names.
void* loadModule() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return nullptr;
    exe[n] = 0;
    char* slash = std::strrchr(exe, '/');
    if (slash == nullptr) return nullptr;
    const std::string folder(exe, slash == exe ? 1 : slash - exe);
    std::vector<std::string> places;
    char bindir[PATH_MAX];
    if (realpath(QUENDRA_INSTALL_BINDIR, bindir) && folder == bindir) places.push_back(QUENDRA_ACCESSIBILITY_INSTALLED);
    places.push_back(std::string(exe, slash + 1) + "quendra-accessibility.so");
    // One line on stderr for each refusal, so a reader's user can find out
    // why the program has no reader support.
    auto notLoaded = [](const std::string& what, const char* why) {
        std::fprintf(stderr, "%s: screen-reader module %s not loaded: %s\n", program_invocation_short_name,
                     what.c_str(), why);
    };
    bool found = false;
    for (const std::string& place : places) {
        char path[PATH_MAX];
        if (!realpath(place.c_str(), path)) continue;  // not there
        found = true;
        std::string why;
        const int fd = openChecked(path, why);
        if (fd < 0) {
            notLoaded(path, why.c_str());
            continue;
        }
        void* module = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
        close(fd);
        if (module) return module;
        notLoaded(path, dlerror());
    }
    if (!found) notLoaded(places.size() > 1 ? places[0] + " or " + places[1] : places[0], "not there");
    return nullptr;
}

}  // namespace accessible
