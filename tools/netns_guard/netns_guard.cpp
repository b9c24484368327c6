#include "tools/netns_guard/netns_guard.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

bool inNamedTestNamespace() {
    struct stat self{};
    if (stat("/proc/self/ns/net", &self) != 0) return false;
    DIR* dir = opendir("/run/netns");
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string path = std::string("/run/netns/") + entry->d_name;
        struct stat named{};
        if (stat(path.c_str(), &named) == 0 && named.st_dev == self.st_dev && named.st_ino == self.st_ino) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool requireNamedTestNamespace(const char* program) {
    if (inNamedTestNamespace()) return true;
    std::fprintf(stderr, "%s: refusing to run outside a test network namespace "
                         "(ip netns exec NAME ...; see tests/lib/netns.sh)\n", program);
    return false;
}
