// What the start benches read of a started program and of their samples:
// kB figures from /proc and the median of a run. Header only, for benches
// that are programs of their own.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace bench {

// The sum of the kB values of the lines of /proc/PID/FILE that start with one
// of the names; -1 when the file cannot be read or has none of them.
inline long kilobytes(pid_t pid, const char* file, std::initializer_list<const char*> names) {
    std::string path = "/proc/" + std::to_string(pid) + "/" + file;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char line[256];
    long kb = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f))
        for (const char* name : names)
            if (std::strncmp(line, name, std::strlen(name)) == 0) {
                kb += std::atol(line + std::strlen(name));
                found = true;
            }
    std::fclose(f);
    return found ? kb : -1;
}

// What the program alone costs: Private_Clean + Private_Dirty of smaps_rollup.
inline long privateKilobytes(pid_t pid) {
    return kilobytes(pid, "smaps_rollup", {"Private_Clean:", "Private_Dirty:"});
}

// What the program alone costs with the shared libraries' clean pages taken
// as the desktop's: Private_Dirty of every mapping, plus Private_Clean only of
// the files in the program's own folder (its executable, and the module that
// lies beside it). USS counts a library's clean pages as private whenever no
// other process has them mapped at that moment, so on an idle machine the
// same program's USS moves by a megabyte with what else runs; this does not.
inline long ownKilobytes(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    char exe[4096];
    const ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) return -1;
    const std::string exePath(exe, std::size_t(n));
    const std::string folder = exePath.substr(0, exePath.rfind('/') + 1);
    FILE* f = std::fopen((proc + "/smaps").c_str(), "r");
    if (!f) return -1;
    char line[4096];
    long kb = 0;
    bool own = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long from, to;
        if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2) {  // a mapping's first line
            const char* path = std::strchr(line, '/');
            own = path && std::strncmp(path, folder.c_str(), folder.size()) == 0 &&
                  !std::strchr(path + folder.size(), '/');
        } else if (std::strncmp(line, "Private_Dirty:", 14) == 0) {
            kb += std::atol(line + 14);
        } else if (own && std::strncmp(line, "Private_Clean:", 14) == 0) {
            kb += std::atol(line + 14);
        }
    }
    std::fclose(f);
    return kb;
}

template <typename T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
