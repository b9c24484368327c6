// quendra-hostile-send: sends crafted datagrams to one address and port, a
// bounded number of them, for the hostile-peer tests. It plays a third host
// (well-formed replies the client must ignore), a phone that sends bad
// datagrams (short, header only, oversized) and a flood of garbage.
// It runs only inside a network namespace made with `ip netns add`.
//
// Usage: quendra-hostile-send ADDRESS PORT COUNT KIND[,KIND...] [options]
// ADDRESS may be a broadcast address (the socket allows broadcast).
// KINDs, sent in turn:
//   search-reply  service-started  service-refused  connect-accepted
//   login-challenge  login-accepted  login-denied  empty
//   garbage            random bytes and lengths, never a SearchReply
//   raw:F:T:LEN[:B]    family F (5 or 20, reply codes), type T, LEN bytes in
//                      all (cut inside the header when LEN < 12), payload B
// Options:
//   --zero-source IFNAME  send each datagram as a raw frame through an AF_PACKET
//                      socket on IFNAME, IPv4 source 0.0.0.0 (as a host without an
//                      address sends), Ethernet broadcast; ADDRESS must then be
//                      255.255.255.255, and a datagram must fit one frame
//   --raw-source ADDR  the same raw frames with IPv4 source ADDR, source port
//                      5100, to ADDRESS whatever it is (--zero-source names
//                      the interface; e.g. a subnet's broadcast address as the
//                      source, which only a forged frame has)
//   --port-value N     sharing port a ServiceStarted names (default 6000)
//   --size WxH         display size a ConnectAccepted names (default 0x0)
//   --name TEXT        phone name a ConnectAccepted names (default Hostile)
//   --flags N          ConnectAccepted flags (default 3)
//   --interval-us N    pause after each datagram (default 0)
//   --seconds N        stop after this long whatever the count (default 60)
//   --seed N           garbage seed (default 1)
// Prints "sent N failed M" at the end, also when ended early by SIGTERM or
// SIGINT; exit 0 unless the arguments are wrong or the namespace is not a
// test's (2).
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/netns_guard/netns_guard.h"

namespace {

constexpr std::size_t HeaderSize = 12;
constexpr std::size_t LargestDatagram = 65507;
constexpr long MaxCount = 2000000;

// A test ends a sender with SIGTERM once it has seen enough; the count still counts.
volatile sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

struct Options {
    std::uint16_t portValue = 6000;
    std::uint16_t width = 0, height = 0;
    std::string name = "Hostile";
    int flags = 3;
    long intervalMicroseconds = 0;
    long seconds = 60;
    unsigned seed = 1;
    std::string zeroSourceInterface;
    in_addr rawSource{};  // 0.0.0.0 unless --raw-source
};

void put16(std::vector<unsigned char>& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<unsigned char>(value >> 8);
    bytes[at + 1] = static_cast<unsigned char>(value);
}

// A reply as the phone lays it out: family, peer, 0, payload length, type, 0.
std::vector<unsigned char> reply(int family, int type, const std::vector<unsigned char>& payload) {
    std::vector<unsigned char> bytes(HeaderSize + payload.size());
    put16(bytes, 0, static_cast<unsigned>(family));
    put16(bytes, 2, family == 5 ? 6u : 21u);
    put16(bytes, 6, static_cast<unsigned>(payload.size()));
    put16(bytes, 8, static_cast<unsigned>(type));
    // std::copy, not memcpy: an empty payload's data() may be null.
    std::copy(payload.begin(), payload.end(), bytes.begin() + HeaderSize);
    return bytes;
}

// IPv4 and UDP headers around a payload, no UDP checksum (optional over
// IPv4): source 0.0.0.0 port 68 (a host asking for an address), or another
// source with port 5100.
std::vector<unsigned char> rawPacket(const std::vector<unsigned char>& payload, in_addr from, in_addr to,
                                     std::uint16_t port, std::uint16_t id) {
    const std::size_t total = 20 + 8 + payload.size();
    std::vector<unsigned char> p(total, 0);
    p[0] = 0x45;
    put16(p, 2, static_cast<unsigned>(total));
    put16(p, 4, id);
    p[8] = 64;
    p[9] = IPPROTO_UDP;
    std::memcpy(&p[12], &from, 4);
    std::memcpy(&p[16], &to, 4);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) sum += std::uint32_t(p[i]) << 8 | p[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    put16(p, 10, ~sum & 0xFFFF);
    put16(p, 20, from.s_addr == 0 ? 68 : 5100);
    put16(p, 22, port);
    put16(p, 24, static_cast<unsigned>(8 + payload.size()));
    std::copy(payload.begin(), payload.end(), p.begin() + 28);
    return p;
}

bool isSearchReply(const std::vector<unsigned char>& b) {
    // The first SearchReply while discovery waits is accepted from anyone,
    // so garbage must never be one: it would change course legitimately.
    return b.size() > 9 && b[1] == 5 && b[3] == 6 && b[9] == 5;
}

// Garbage bytes come from one random pool, sliced at random offsets, so a
// flood costs the sender little more than its system calls.
const std::vector<unsigned char>& randomPool(std::mt19937& random) {
    static std::vector<unsigned char> pool;
    if (pool.empty()) {
        pool.resize(2 * LargestDatagram);
        for (auto& b : pool) b = static_cast<unsigned char>(random());
    }
    return pool;
}

std::vector<unsigned char> garbage(std::mt19937& random) {
    std::size_t length;
    unsigned pick = random() % 100;
    if (pick < 3) length = 0;
    else if (pick < 28) length = 1 + random() % 16;
    else if (pick < 78) length = 17 + random() % 584;
    else if (pick < 98) length = 601 + random() % 3600;
    else length = 60000 + random() % (LargestDatagram - 60000 + 1);
    const std::vector<unsigned char>& pool = randomPool(random);
    const std::size_t offset = random() % (pool.size() - length + 1);
    std::vector<unsigned char> bytes(pool.begin() + static_cast<long>(offset),
                                     pool.begin() + static_cast<long>(offset + length));
    if (length > 12) bytes[random() % 12] = static_cast<unsigned char>(random());
    // Half of them look like replies, so that the dispatch itself is exercised.
    if (length > 3 && random() % 2 == 0) {
        bool control = random() % 2 == 0;
        bytes[1] = control ? 5 : 20;
        bytes[3] = control ? 6 : 21;
        if (length > 9) bytes[9] = static_cast<unsigned char>(random() % 10);
    }
    if (isSearchReply(bytes)) bytes[9] = 0;
    return bytes;
}

bool parseNumber(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return false;
    *out = value;
    return true;
}

// raw:F:T:LEN[:B]
bool rawDatagram(const std::string& kind, std::vector<unsigned char>* out) {
    long family, type, length, fill = 0;
    char rest[4][16] = {};
    if (std::sscanf(kind.c_str(), "raw:%15[0-9]:%15[0-9]:%15[0-9]:%15[0-9]", rest[0], rest[1], rest[2], rest[3]) <
        3)
        return false;
    if (!parseNumber(rest[0], 0, 255, &family) || !parseNumber(rest[1], 0, 65535, &type) ||
        !parseNumber(rest[2], 0, static_cast<long>(LargestDatagram), &length))
        return false;
    if (rest[3][0] != '\0' && !parseNumber(rest[3], 0, 255, &fill)) return false;
    std::vector<unsigned char> full = reply(static_cast<int>(family), static_cast<int>(type), {});
    full.resize(std::max<std::size_t>(HeaderSize, static_cast<std::size_t>(length)), static_cast<unsigned char>(fill));
    put16(full, 6, static_cast<unsigned>(std::min<long>(length > 12 ? length - 12 : 0, 65535)));
    full.resize(static_cast<std::size_t>(length));
    *out = full;
    return true;
}

bool datagramFor(const std::string& kind, const Options& o, std::mt19937& random, std::vector<unsigned char>* out) {
    if (kind == "search-reply") *out = reply(5, 5, {});
    else if (kind == "service-started")
        *out = reply(5, 1, {static_cast<unsigned char>(o.portValue >> 8), static_cast<unsigned char>(o.portValue)});
    else if (kind == "service-refused") *out = reply(5, 2, {});
    else if (kind == "connect-accepted") {
        std::vector<unsigned char> payload = {0, static_cast<unsigned char>(o.flags),
                                              static_cast<unsigned char>(o.width >> 8),
                                              static_cast<unsigned char>(o.width),
                                              static_cast<unsigned char>(o.height >> 8),
                                              static_cast<unsigned char>(o.height)};
        payload.insert(payload.end(), o.name.begin(), o.name.end());
        payload.push_back(0);
        *out = reply(20, 3, payload);
    } else if (kind == "login-challenge") {
        std::string text = "hostilehostilehostilehostilehost";
        std::vector<unsigned char> payload(text.begin(), text.end());
        payload.push_back(0);
        *out = reply(20, 4, payload);
    } else if (kind == "login-accepted") *out = reply(20, 6, {});
    else if (kind == "login-denied") *out = reply(20, 7, {});
    else if (kind == "empty") out->clear();
    else if (kind == "garbage") *out = garbage(random);
    else return rawDatagram(kind, out);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: quendra-hostile-send ADDRESS PORT COUNT KIND[,KIND...] [--port-value N] [--size WxH]\n"
                 "       [--name TEXT] [--flags N] [--interval-us N] [--seconds N] [--seed N] [--zero-source IFNAME]\n"
                 "       [--raw-source ADDR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return usage();
    in_addr address{};
    long port, count;
    if (inet_pton(AF_INET, argv[1], &address) != 1 || !parseNumber(argv[2], 1, 65535, &port) ||
        !parseNumber(argv[3], 0, MaxCount, &count))
        return usage();
    std::vector<std::string> kinds;
    for (std::string list = argv[4], kind; !list.empty();) {
        std::size_t comma = list.find(',');
        kinds.push_back(list.substr(0, comma));
        list = comma == std::string::npos ? "" : list.substr(comma + 1);
    }
    Options o;
    for (int i = 5; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        std::string option = argv[i];
        const char* value = argv[i + 1];
        long number = 0;
        if (option == "--port-value" && parseNumber(value, 0, 65535, &number)) o.portValue = static_cast<std::uint16_t>(number);
        else if (option == "--size") {
            unsigned w = 0, h = 0;
            if (std::sscanf(value, "%ux%u", &w, &h) != 2 || w > 65535 || h > 65535) return usage();
            o.width = static_cast<std::uint16_t>(w);
            o.height = static_cast<std::uint16_t>(h);
        } else if (option == "--name") o.name = value;
        else if (option == "--flags" && parseNumber(value, 0, 255, &number)) o.flags = static_cast<int>(number);
        else if (option == "--interval-us" && parseNumber(value, 0, 1000000, &number)) o.intervalMicroseconds = number;
        else if (option == "--seconds" && parseNumber(value, 1, 600, &number)) o.seconds = number;
        else if (option == "--seed" && parseNumber(value, 0, 1L << 30, &number)) o.seed = static_cast<unsigned>(number);
        else if (option == "--zero-source") o.zeroSourceInterface = value;
        else if (option == "--raw-source" && inet_pton(AF_INET, value, &o.rawSource) == 1) {}
        else return usage();
    }
    std::mt19937 random(o.seed);
    std::vector<unsigned char> probe;
    for (const std::string& kind : kinds)
        if (!datagramFor(kind, o, random, &probe)) {
            std::fprintf(stderr, "quendra-hostile-send: unknown kind %s\n", kind.c_str());
            return usage();
        }

    // It sends to real addresses, broadcasts and raw frames among them.
    if (!requireNamedTestNamespace("quendra-hostile-send")) return 2;
    const bool zeroSource = !o.zeroSourceInterface.empty();
    if (zeroSource && o.rawSource.s_addr == 0 && address.s_addr != htonl(INADDR_BROADCAST)) {
        std::fprintf(stderr, "quendra-hostile-send: --zero-source sends only to 255.255.255.255\n");
        return usage();
    }
    int socketFd = zeroSource ? socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP)) : socket(AF_INET, SOCK_DGRAM, 0);
    if (socketFd < 0) {
        std::perror("socket");
        return 1;
    }
    const int on = 1;
    if (!zeroSource && setsockopt(socketFd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        std::perror("SO_BROADCAST");
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = address;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    sockaddr_ll link{};
    if (zeroSource) {
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_IP);
        link.sll_ifindex = static_cast<int>(if_nametoindex(o.zeroSourceInterface.c_str()));
        link.sll_halen = ETH_ALEN;
        std::memset(link.sll_addr, 0xFF, ETH_ALEN);
        if (link.sll_ifindex == 0) {
            std::fprintf(stderr, "quendra-hostile-send: no interface %s\n", o.zeroSourceInterface.c_str());
            return 1;
        }
    }

    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
    long sent = 0, failed = 0;
    std::vector<unsigned char> datagram;
    for (long i = 0; i < count && !stopRequested && std::chrono::steady_clock::now() < deadline; ++i) {
        datagramFor(kinds[static_cast<std::size_t>(i) % kinds.size()], o, random, &datagram);
        ssize_t n;
        std::size_t size = datagram.size();
        if (zeroSource) {
            const std::vector<unsigned char> packet =
                rawPacket(datagram, o.rawSource, address, static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(i));
            size = packet.size();
            n = sendto(socketFd, packet.data(), size, 0, reinterpret_cast<sockaddr*>(&link), sizeof link);
        } else {
            n = sendto(socketFd, datagram.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        if (n == static_cast<ssize_t>(size)) ++sent;
        else ++failed;
        if (o.intervalMicroseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(o.intervalMicroseconds));
    }
    close(socketFd);
    std::printf("sent %ld failed %ld\n", sent, failed);
    std::fflush(stdout);
    return 0;
}
