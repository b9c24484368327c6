// quendra-udp-watch: a bystander on the link. Binds 0.0.0.0:PORT and prints
// one line per datagram that reaches it: "from A to D family F type T length
// L", D being the address it was sent to (a broadcast one included), so a test
// can tell which of the client's datagrams went to a whole subnet. Sends
// nothing; ends after SECONDS or on SIGTERM, with a "watched N" line.
// Usage: quendra-udp-watch PORT SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
volatile sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quendra-udp-watch PORT SECONDS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]), seconds = std::atoi(argv[2]);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("quendra-udp-watch");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::printf("watching\n");
    std::fflush(stdout);
    long watched = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stopRequested && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        unsigned char buffer[65536];
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
        sockaddr_in from{};
        iovec part{buffer, sizeof buffer};
        msghdr m{};
        m.msg_name = &from;
        m.msg_namelen = sizeof from;
        m.msg_iov = &part;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &m, 0);
        if (n < 0) continue;
        in_addr to{};
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                to = info.ipi_addr;
            }
        char a[INET_ADDRSTRLEN], d[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, a, sizeof a);
        inet_ntop(AF_INET, &to, d, sizeof d);
        const int family = n >= 2 ? buffer[0] << 8 | buffer[1] : -1;
        const int type = n >= 10 ? buffer[8] << 8 | buffer[9] : -1;
        std::printf("from %s to %s family %d type %d length %zd\n", a, d, family, type, n);
        std::fflush(stdout);
        ++watched;
    }
    std::printf("watched %ld\n", watched);
    return 0;
}
