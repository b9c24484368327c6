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

template <typename T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
