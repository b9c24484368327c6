// quendra-bench-keys: from a key press injected into the X server (XTest) to
// the datagram arriving at the phone's side of the link, for quendra-km and
// for a minimal Xlib program (the floor), in alternating blocks of one run.
// It plays the phone for the client's handshake (tools/phone_sim's wire code).
#include "tools/netns_guard/netns_guard.h"
#include "tools/phone_sim/sim_wire.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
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

std::string fixedChallenge(std::size_t length) { return std::string(length, 'c'); }

// The handshake, bounded in time; answers once the client is logged in.
bool playPhone(int control, int sharing, int seconds) {
    sim::SimConfig config;
    config.mac = "00:1a:2b:3c:4d:5e";
    config.name = "Bench";
    sim::SimSession session;
    static unsigned char buffer[65536];
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    pollfd fds[2] = {{control, POLLIN, 0}, {sharing, POLLIN, 0}};
    while (Clock::now() < end) {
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
            for (const sim::Reply& r : out.replies)
                sendto(r.toSharingSocket ? sharing : control, r.bytes.data(), r.bytes.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), sizeof from);
            if (out.line == "login ok") return true;
        }
    }
    return false;
}

Window findByName(Display* display, Window root, const char* name) {
    Window parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &title) && title && std::strcmp(title, name) == 0 &&
            XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
        if (title) XFree(title);
        if (!found) found = findByName(display, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

Window waitForWindow(Display* display, const char* name, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (Window w = findByName(display, DefaultRootWindow(display), name)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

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
        if (n >= 10 && buffer[8] == 1 && buffer[9] == 0) return true;  // keep-alives are type 1
    }
    return false;
}

// One block: `count` presses of Left into `window`, each timed to its datagram.
bool measureBlock(Display* display, Window window, int fd, int count, std::vector<double>& samples) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    drain(fd);
    const KeyCode left = XKeysymToKeycode(display, XK_Left);
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        XTestFakeKeyEvent(display, left, True, CurrentTime);
        XFlush(display);
        const bool arrived = awaitKeyDatagram(fd);
        const auto end = Clock::now();
        XTestFakeKeyEvent(display, left, False, CurrentTime);
        XSync(display, False);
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
        std::fprintf(stderr, "usage: %s CLIENT-TITLE FLOOR-TITLE FLOOR-PORT ROUNDS\n", argv[0]);
        return 2;
    }
    // It plays the phone: it answers the client's search and sends to it.
    if (!requireNamedTestNamespace("quendra-bench-keys")) return 2;
    const char* clientTitle = argv[1];
    const char* floorTitle = argv[2];
    const int floorPort = std::atoi(argv[3]);
    const int rounds = std::atoi(argv[4]);
    const int control = openSocket(5100), sharing = openSocket(5102), floor = openSocket(static_cast<std::uint16_t>(floorPort));
    std::printf("waiting for the client's login\n");
    std::fflush(stdout);
    if (!playPhone(control, sharing, 60)) {
        std::fprintf(stderr, "quendra-bench-keys: the client did not log in\n");
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "quendra-bench-keys: no display\n");
        return 1;
    }
    const Window client = waitForWindow(display, clientTitle, 30), floorWindow = waitForWindow(display, floorTitle, 30);
    if (!client || !floorWindow) {
        std::fprintf(stderr, "quendra-bench-keys: windows not found\n");
        return 1;
    }
    std::vector<double> clientSamples, floorSamples;
    for (int r = 0; r < rounds; ++r) {
        if (!measureBlock(display, client, sharing, 100, clientSamples) ||
            !measureBlock(display, floorWindow, floor, 100, floorSamples)) {
            std::fprintf(stderr, "quendra-bench-keys: a key press sent no datagram\n");
            return 1;
        }
    }
    const double clientMedian = percentile(clientSamples, 0.5), floorMedian = percentile(floorSamples, 0.5);
    std::printf("quendra-km   key-to-datagram: median %.1f us, p99 %.1f us (%zu presses)\n", clientMedian,
                percentile(clientSamples, 0.99), clientSamples.size());
    std::printf("Xlib floor   key-to-datagram: median %.1f us, p99 %.1f us (%zu presses)\n", floorMedian,
                percentile(floorSamples, 0.99), floorSamples.size());
    std::printf("key-to-datagram p99 ratio: %.2f\n", percentile(clientSamples, 0.99) / percentile(floorSamples, 0.99));
    std::printf("key-to-datagram median ratio: %.2f\n", clientMedian / floorMedian);
    return 0;
}
