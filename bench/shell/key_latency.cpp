// quendra-bench-keys (X11) and quendra-bench-keys-wl (Wayland): from a key
// press injected into the display server (key_latency.h) to the datagram
// arriving at the phone's side of the link, for quendra-km and for a minimal
// program of the same display (the floor), in alternating blocks of one run.
// It plays the phone for the client's handshake (tools/phone_sim's wire code).
#include "bench/shell/key_latency.h"
#include "tools/netns_guard/netns_guard.h"
#include "tools/phone_sim/sim_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A failed bind ends the whole process, so callers use the descriptor unchecked. It stays open
// until the program exits.
int openSocket(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("quendra-bench-keys: bind");
        std::exit(1);
    }
    return fd;
}

// Passed to handleDatagram as its source of challenge text. The result depends on the length alone
// (4 gives "cccc"), so every run goes through the same handshake.
std::string fixedChallenge(std::size_t length) { return std::string(length, 'c'); }

// The handshake, bounded in time; answers once the client is logged in.
bool playPhone(int control, int sharing, int seconds) {
    sim::SimConfig config;
    config.mac = "00:1a:2b:3c:4d:5e";
    config.name = "Bench";
    sim::SimSession session;
    static unsigned char buffer[65536];
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // The order matters: index 1 is the sharing socket, and the i == 1 below tells the simulator
    // which socket a datagram came in on.
    pollfd fds[2] = {{control, POLLIN, 0}, {sharing, POLLIN, 0}};
    while (Clock::now() < end) {
        // The 200 ms limit lets the loop look at its deadline again even when the client stays
        // silent.
        if (poll(fds, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) continue;
            sim::Arrival arrival{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port), i == 1};
            sim::Outcome out = sim::handleDatagram(config, session, buffer, static_cast<std::size_t>(n), arrival,
                                                   fixedChallenge);
            // Replies go to the address the datagram came from, but the socket they leave by is
            // the simulator's choice and need not be the one it arrived on.
            for (const sim::Reply& r : out.replies)
                sendto(r.toSharingSocket ? sharing : control, r.bytes.data(), r.bytes.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), sizeof from);
            // Tested after the replies are sent, so the client gets the answer to its login before
            // this returns. The match is on the simulator's exact text: if that wording changes,
            // the handshake runs into its time limit.
            if (out.line == "login ok") return true;
        }
    }
    return false;
}

// MSG_DONTWAIT makes recv fail at once on an empty queue, which ends the loop instead of blocking.
void drain(int fd) {
    unsigned char buffer[4096];
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

// Waits for one key-press datagram (type 256) on fd; answers false after a second.
bool awaitKeyDatagram(int fd) {
    unsigned char buffer[4096];
    const auto end = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // Bytes 8 and 9 are the type, high byte first: 1, 0 is 1 * 256 + 0 = 256, while a
        // keep-alive has 0, 1. Anything else is dropped and the wait goes on within the same
        // second. The floor program's frame carries the same two bytes, so one test serves both.
        if (n >= 10 && buffer[8] == 1 && buffer[9] == 0) return true;  // keep-alives are type 1
    }
    return false;
}

// One block: `count` presses of Left into window `which`, each timed to its datagram.
bool measureBlock(KeyInjector& keys, int which, int fd, int count, std::vector<double>& samples) {
    keys.focus(which);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    drain(fd);
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        keys.left(true);
        const bool arrived = awaitKeyDatagram(fd);
        const auto end = Clock::now();
        keys.left(false);
        if (!arrived) return false;
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        drain(fd);
    }
    return true;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t index = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
    return v[index];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s CLIENT FLOOR FLOOR-PORT ROUNDS (the windows as the seat names them)\n", argv[0]);
        return 2;
    }
    // It plays the phone: it answers the client's search and sends to it.
    if (!requireNamedTestNamespace("quendra-bench-keys")) return 2;
        const int floorPort = std::atoi(argv[3]);
    const int rounds = std::atoi(argv[4]);
    const int control = openSocket(5100), sharing = openSocket(5102), floor = openSocket(static_cast<std::uint16_t>(floorPort));
    std::printf("waiting for the client's login\n");
    std::fflush(stdout);
    if (!playPhone(control, sharing, 60)) {
        std::fprintf(stderr, "quendra-bench-keys: the client did not log in\n");
        return 1;
    }
    const std::unique_ptr<KeyInjector> keys = openInjector(argv[1], argv[2]);
    if (!keys) return 1;
    std::vector<double> clientSamples, floorSamples;
    for (int r = 0; r < rounds; ++r) {
        if (!measureBlock(*keys, 0, sharing, 100, clientSamples) || !measureBlock(*keys, 1, floor, 100, floorSamples)) {
            std::fprintf(stderr, "quendra-bench-keys: a key press sent no datagram\n");
            return 1;
        }
    }
    const double clientMedian = percentile(clientSamples, 0.5), floorMedian = percentile(floorSamples, 0.5);
    std::printf("%-17s key-to-datagram: median %.1f us, p99 %.1f us (%zu presses)\n", "quendra-km", clientMedian,
                percentile(clientSamples, 0.99), clientSamples.size());
    std::printf("%-17s key-to-datagram: median %.1f us, p99 %.1f us (%zu presses)\n", keys->floorName(), floorMedian,
                percentile(floorSamples, 0.99), floorSamples.size());
    std::printf("key-to-datagram p99 ratio: %.2f\n", percentile(clientSamples, 0.99) / percentile(floorSamples, 0.99));
    std::printf("key-to-datagram median ratio: %.2f\n", clientMedian / floorMedian);
    return 0;
}
