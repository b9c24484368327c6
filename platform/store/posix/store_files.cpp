// The store's POSIX backend: a key is a folder below the configuration home
// ($XDG_CONFIG_HOME, else ~/.config), a value one file of its raw bytes. While
// the user has no such folder, readers get the machine-wide preset below
// $XDG_CONFIG_DIRS instead.
// Writes go through a temporary file and a rename, so a value is never half written.
#include "platform/store/store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary files start with this, so that a writer can find and remove those
// a killed writer left; no value name starts with it.
constexpr char TemporaryPrefix[] = ".tmp-";

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The XDG rule: $XDG_CONFIG_HOME when absolute, else $HOME/.config when HOME
// is absolute, else the home folder from the user database.
bool configHome(std::string* home) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(xdg)) {
        *home = xdg;
        return true;
    }
    const char* env = std::getenv("HOME");
    if (isAbsolute(env)) {
        *home = std::string(env) + "/.config";
        return true;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        !isAbsolute(found->pw_dir))
        return false;
    *home = std::string(found->pw_dir) + "/.config";
    return true;
}

int openDirectoryAt(int parent, const char* name) {
    int fd;
    do {
        fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Walks `parts` from `start` (consumed), creating missing folders with 0700
// when asked. Answers the last folder's descriptor, or -1 with errno telling why.
int walk(int start, const std::vector<std::string>& parts, bool create) {
    int current = start;
    for (const std::string& part : parts) {
        int next = -1;
        if (!create || mkdirat(current, part.c_str(), 0700) == 0 || errno == EEXIST)
            next = openDirectoryAt(current, part.c_str());
        const int why = errno;
        close(current);
        if (next < 0) {
            errno = why;
            return -1;
        }
        current = next;
    }
    return current;
}

void split(const char* text, char separator, std::vector<std::string>* parts) {
    std::string part;
    for (const char* p = text;; ++p) {
        if (*p == separator || *p == '\0') {
            if (!part.empty()) parts->push_back(part);
            part.clear();
            if (*p == '\0') break;
        } else {
            part += *p;
        }
    }
}

bool validName(const char* name) {
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0 && std::strncmp(name, TemporaryPrefix, sizeof TemporaryPrefix - 1) != 0;
}

bool validKeyPath(const std::vector<std::string>& parts) {
    if (parts.empty()) return false;
    for (const std::string& part : parts)
        if (part == "." || part == ".." || part.find('/') != std::string::npos) return false;
    return true;
}

// Opens (or makes) the key's folder below the absolute folder `base`; -1 with
// errno set when it fails.
int openKeyBelow(const std::string& base, const std::vector<std::string>& keyParts, bool create) {
    std::vector<std::string> parts;
    split(base.c_str(), '/', &parts);
    parts.insert(parts.end(), keyParts.begin(), keyParts.end());
    int root = openDirectoryAt(AT_FDCWD, "/");
    if (root < 0) return -1;
    return walk(root, parts, create);
}

bool absent(int error) { return error == ENOENT || error == ENOTDIR; }

// A machine-wide preset of the key: below the first absolute folder of
// $XDG_CONFIG_DIRS (default /etc/xdg) that holds it. One there that cannot
// be opened ends the search: it is still the first that holds the key.
int openPreset(const std::vector<std::string>& keyParts) {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::vector<std::string> bases;
    if (dirs != nullptr) split(dirs, ':', &bases);
    if (bases.empty()) bases.push_back("/etc/xdg");
    for (const std::string& base : bases) {
        if (!isAbsolute(base.c_str())) continue;
        int fd = openKeyBelow(base, keyParts, false);
        if (fd >= 0 || !absent(errno)) return fd;
    }
    return -1;
}

int openKey(const char* path, bool create) {
    if (path == nullptr) return -1;
    std::vector<std::string> keyParts;
    split(path, '\\', &keyParts);
    if (!validKeyPath(keyParts)) return -1;
    std::string home;
    if (!configHome(&home)) return -1;
    int fd = openKeyBelow(home, keyParts, create);
    // Only a reader whose own key does not exist falls back to a preset; a
    // writer always writes the user's key, never a preset.
    if (fd < 0 && !create && absent(errno)) fd = openPreset(keyParts);
    return fd;
}

void removeTemporaries(int folder) {
    int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
        close(copy);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir))
        if (std::strncmp(entry->d_name, TemporaryPrefix, sizeof TemporaryPrefix - 1) == 0)
            stale.emplace_back(entry->d_name);
    closedir(dir);
    // A leftover that cannot be removed does no harm: the next write of its
    // value replaces it.
    for (const std::string& name : stale) unlinkat(folder, name.c_str(), 0);
}

bool writeAll(int fd, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Answers bytes read (stops after `capacity`), or -1.
long readUpTo(int fd, unsigned char* data, std::size_t capacity) {
    std::size_t total = 0;
    while (total < capacity) {
        ssize_t got = read(fd, data + total, capacity - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return static_cast<long>(total);
}

int folder(const StoreKey& key) { return static_cast<int>(key.handle); }

}  // namespace

bool openStoreKey(const char* path, StoreKey* key) {
    key->handle = openKey(path, false);
    key->writing = false;
    return key->handle >= 0;
}

bool createStoreKey(const char* path, StoreKey* key) {
    key->writing = false;
    key->handle = openKey(path, true);
    if (key->handle < 0) return false;
    // One writer at a time, so that removing leftovers never takes a temporary
    // file another writer is still filling; the kernel drops a killed writer's
    // lock. A file system without locks still gets the store, unguarded.
    while (flock(static_cast<int>(key->handle), LOCK_EX) != 0 && errno == EINTR) {
    }
    removeTemporaries(static_cast<int>(key->handle));
    key->writing = true;
    return true;
}

void closeStoreKey(StoreKey* key) {
    if (key->handle >= 0) close(static_cast<int>(key->handle));
    key->handle = -1;
    key->writing = false;
}

bool readStoreValue(const StoreKey& key, const char* name, void* buffer, std::size_t capacity,
                    std::size_t* length) {
    *length = 0;
    if (folder(key) < 0 || !validName(name)) return false;
    // Non-blocking so that a FIFO put in the value's place cannot hang the start.
    int fd;
    do {
        fd = openat(folder(key), name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<unsigned long long>(info.st_size) <= capacity;
    if (ok) {
        long got = readUpTo(fd, static_cast<unsigned char*>(buffer), capacity);
        unsigned char extra;
        // The file may have grown since fstat: one byte more than the buffer means too large.
        ok = got >= 0 && readUpTo(fd, &extra, 1) == 0;
        if (ok) *length = static_cast<std::size_t>(got);
    }
    close(fd);
    return ok;
}

bool writeStoreValue(const StoreKey& key, const char* name, const void* data, std::size_t length) {
    if (folder(key) < 0 || !key.writing || !validName(name)) return false;
    std::string temporary = std::string(TemporaryPrefix) + name;
    unlinkat(folder(key), temporary.c_str(), 0);
    int fd;
    do {
        fd = openat(folder(key), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    bool ok = writeAll(fd, static_cast<const unsigned char*>(data), length) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && renameat(folder(key), temporary.c_str(), folder(key), name) == 0;
    if (!ok) {
        unlinkat(folder(key), temporary.c_str(), 0);
        return false;
    }
    // The rename itself lasts only once the folder is on disk.
    return fsync(folder(key)) == 0;
}
