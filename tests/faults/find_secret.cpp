// quendra-find-secret: looks for secrets in what a process or an X server
// holds. Secrets are read one per line from a file (never from the command
// line, so that they do not show in this tool's own arguments) and are
// searched as bytes, and for ASCII ones also as UTF-16 and UTF-32 text,
// since a text layer may keep typed characters in wide form.
//
//   quendra-find-secret memory PID SECRETS-FILE
//       every readable mapping in use (/proc/PID/smaps), read through /proc/PID/mem
//   quendra-find-secret files SECRETS-FILE PATH...
//       the contents of every regular file under each PATH
//   quendra-find-secret stdin SECRETS-FILE
//       whatever arrives on standard input
//
// Prints one line per hit (which secret by number, which form, where), never
// the secret itself, then "scanned N bytes"; exit 1 when anything was found,
// 0 when nothing was, 2 on a usage or access error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Needle {
    int secret;        // 1-based line of the secrets file
    const char* form;  // "bytes", "utf-16", "utf-32"
    std::string bytes;
};

std::vector<Needle> needles;
std::size_t longest = 0;
long hits = 0;
unsigned long long scanned = 0;

bool loadSecrets(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        needles.push_back({number, "bytes", line});
        if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            std::string wide16, wide32;
            for (char c : line) {
                wide16 += c;
                wide16 += '\0';
                wide32 += c;
                wide32.append(3, '\0');
            }
            // Without the last character's zero bytes: a needle never ends in
            // zeros, so one cannot run on into a page that is not there.
            wide16.pop_back();
            wide32.resize(wide32.size() - 3);
            needles.push_back({number, "utf-16", wide16});
            needles.push_back({number, "utf-32", wide32});
        }
    }
    for (const Needle& n : needles) longest = std::max(longest, n.bytes.size());
    return !needles.empty();
}

// Searches one block; `base` names where its first byte lives for the report.
void searchBlock(const char* data, std::size_t size, const std::string& where, unsigned long long base) {
    for (const Needle& n : needles) {
        const char* end = data + size;
        for (const char* at = data; at < end;) {
            const auto* found = static_cast<const char*>(
                memmem(at, static_cast<std::size_t>(end - at), n.bytes.data(), n.bytes.size()));
            if (found == nullptr) break;
            ++hits;
            std::printf("secret %d (%s) in %s at 0x%llx\n", n.secret, n.form, where.c_str(),
                        base + static_cast<unsigned long long>(found - data));
            at = found + 1;
        }
    }
}

// Reads a descriptor from `offset` to `limit` in blocks that overlap by the
// longest needle, so a secret across a block edge is still seen.
void searchDescriptor(int fd, unsigned long long offset, unsigned long long limit, const std::string& where) {
    constexpr std::size_t Block = 1 << 20;
    std::vector<char> buffer(Block + longest);
    std::size_t carried = 0;
    unsigned long long position = offset;
    while (position < limit) {
        std::size_t want = static_cast<std::size_t>(std::min<unsigned long long>(Block, limit - position));
        ssize_t n = pread(fd, buffer.data() + carried, want, static_cast<off_t>(position));
        if (n <= 0) break;  // an unreadable page (guard, device memory): nothing there to leak
        scanned += static_cast<unsigned long long>(n);
        std::size_t have = carried + static_cast<std::size_t>(n);
        searchBlock(buffer.data(), have, where, position - carried);
        carried = std::min(have, longest > 0 ? longest - 1 : 0);
        std::memmove(buffer.data(), buffer.data() + have - carried, carried);
        position += static_cast<unsigned long long>(n);
    }
}

// Overlapping blocks report a hit inside the overlap twice; that only
// over-counts, and any hit is a failure.
//
// Mappings are taken from smaps: one with no page resident or swapped holds
// nothing the program wrote, and a readable mapping of more than 64 GiB is a
// sanitizer's shadow (bytes about memory, never a copy of it), which would
// take hours to read.
int scanMemory(const char* pid) {
    std::string smaps = std::string("/proc/") + pid + "/smaps";
    std::string memPath = std::string("/proc/") + pid + "/mem";
    std::ifstream in(smaps);
    int mem = open(memPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (!in || mem < 0) {
        std::fprintf(stderr, "quendra-find-secret: cannot read %s or %s\n", smaps.c_str(), memPath.c_str());
        return 2;
    }
    struct Mapping {
        unsigned long long begin, end, kilobytesInUse;
        bool readable;
        std::string name;
    };
    std::vector<Mapping> mappings;
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long begin = 0, end = 0, kilobytes = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %7s", &begin, &end, perms) == 3) {
            std::size_t slash = line.find_first_of("/[");
            mappings.push_back({begin, end, 0, perms[0] == 'r', slash == std::string::npos ? "anonymous" : line.substr(slash)});
        } else if (!mappings.empty() && (std::sscanf(line.c_str(), "Rss: %llu kB", &kilobytes) == 1 ||
                                         std::sscanf(line.c_str(), "Swap: %llu kB", &kilobytes) == 1)) {
            mappings.back().kilobytesInUse += kilobytes;
        }
    }
    constexpr unsigned long long ShadowSize = 64ULL << 30;
    // Only the pages that are there (present or swapped, from pagemap): a
    // sanitizer's reserves are mostly untouched, and reading them page by
    // page would take minutes. Without pagemap every page is read.
    std::string pagemapPath = std::string("/proc/") + pid + "/pagemap";
    int pagemap = open(pagemapPath.c_str(), O_RDONLY | O_CLOEXEC);
    const unsigned long long page = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    unsigned long long skipped = 0;
    for (const Mapping& m : mappings) {
        if (!m.readable || m.kilobytesInUse == 0 || m.name == "[vvar]" || m.name == "[vsyscall]") continue;
        if (m.end - m.begin > ShadowSize) {
            skipped += m.end - m.begin;
            continue;
        }
        if (pagemap < 0) {
            searchDescriptor(mem, m.begin, m.end, m.name);
            continue;
        }
        constexpr std::size_t Entries = 4096;
        std::uint64_t entries[Entries];
        unsigned long long runBegin = 0;
        bool inRun = false;
        for (unsigned long long address = m.begin; address < m.end;) {
            const std::size_t want = static_cast<std::size_t>(std::min<unsigned long long>(Entries, (m.end - address) / page));
            ssize_t got = pread(pagemap, entries, want * sizeof entries[0], static_cast<off_t>(address / page * 8));
            if (got <= 0) break;
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) / 8; ++i, address += page) {
                const bool there = (entries[i] >> 62) != 0;  // bit 63 present, bit 62 swapped
                if (there && !inRun) runBegin = address, inRun = true;
                if (!there && inRun) searchDescriptor(mem, runBegin, address, m.name), inRun = false;
            }
        }
        if (inRun) searchDescriptor(mem, runBegin, m.end, m.name);
    }
    if (pagemap >= 0) close(pagemap);
    if (skipped > 0) std::printf("skipped %llu bytes of sanitizer shadow\n", skipped);
    close(mem);
    return 0;
}

void scanPath(const std::string& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        DIR* dir = opendir(path.c_str());
        if (dir == nullptr) return;
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            scanPath(path + "/" + entry->d_name);
        }
        closedir(dir);
    } else if (S_ISREG(st.st_mode)) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        searchDescriptor(fd, 0, static_cast<unsigned long long>(st.st_size), path);
        close(fd);
    }
}

void scanStdin() {
    std::string all;
    char chunk[65536];
    for (ssize_t n; (n = read(0, chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
    scanned += all.size();
    searchBlock(all.data(), all.size(), "standard input", 0);
}

int usage() {
    std::fprintf(stderr,
                 "usage: quendra-find-secret memory PID SECRETS-FILE\n"
                 "       quendra-find-secret files SECRETS-FILE PATH...\n"
                 "       quendra-find-secret stdin SECRETS-FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string mode = argv[1];
    const char* secrets = mode == "memory" ? (argc == 4 ? argv[3] : nullptr) : argv[2];
    if (secrets == nullptr || !loadSecrets(secrets)) return usage();
    if (mode == "memory") {
        if (int status = scanMemory(argv[2]); status != 0) return status;
    } else if (mode == "files") {
        for (int i = 3; i < argc; ++i) scanPath(argv[i]);
    } else if (mode == "stdin") {
        scanStdin();
    } else {
        return usage();
    }
    std::printf("scanned %llu bytes\n", scanned);
    return hits > 0 ? 1 : 0;
}
