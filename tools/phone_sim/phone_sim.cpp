// quendra-phone-sim: a program that plays the IP phone for demos and the network tests.
// It answers the client's search, service start, connect and login, and prints one line per datagram.
// Start reading at main(); what each datagram means and what the phone answers is in sim_wire.cpp.

#include <arpa/inet.h>
#include <getopt.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tools/netns_guard/netns_guard.h"
#include "tools/phone_sim/sim_wire.h"

namespace {

// The wire code compares the sharing port with the same number 5100 to tell whether one socket
// serves both families, so the two must change together.
constexpr std::uint16_t ControlPort = 5100;

// A signal handler may do little more than store such a flag. The main loop tests it between polls
// and leaves the ordinary way, so the load summary still gets printed.
volatile std::sig_atomic_t stopRequested = 0;
void onStopSignal(int) { stopRequested = 1; }

const char* const usageText =
    "Usage: quendra-phone-sim [options]\n"
    "Plays an IP phone on UDP port 5100 (bound to 0.0.0.0) and its sharing port.\n"
    "Prints one line per datagram it receives; the password is never printed.\n"
    "\n"
    "  --address A          address of this host to reply from (default: by routing)\n"
    "  --e164 N             E.164 number a search must name to be answered\n"
    "  --mac M              MAC address a search must name (any letter case)\n"
    "  --port P             sharing port named in ServiceStarted (default 5102)\n"
    "  --flags F            ConnectAccepted flags: 1 characters, 2 pointer (default 3)\n"
    "  --width W            display width reported (default 240)\n"
    "  --height H           display height reported (default 64)\n"
    "  --name NAME          phone name reported (default \"Desk Phone\")\n"
    "  --password PW        password the login digest is checked against (default empty)\n"
    "  --challenge-length N characters per login challenge, 1..64 (default 32)\n"
    "  --count-events       count the load stream's events instead of a line each; on exit\n"
    "                       print the count and the first gap or repeat\n"
    "Scenarios:\n"
    "  --silent             answer nothing\n"
    "  --refuse-service     answer a service start with ServiceRefused\n"
    "  --no-connect-reply   ignore connect requests\n"
    "  --deny-login         answer every login with LoginDenied\n"
    "  --never-challenge    accept a connect but send no challenge\n"
    "  --help               this text\n";

// The ids start far above the '?' that getopt_long returns for an unknown option or a missing
// value, so that answer falls to the default case.
enum OptionId {
    AddressOption = 1000, E164Option, MacOption, PortOption, FlagsOption, WidthOption, HeightOption,
    NameOption, PasswordOption, ChallengeLengthOption, SilentOption, RefuseOption, NoConnectOption,
    DenyOption, NeverChallengeOption, CountEventsOption, HelpOption,
};

// Leaves out untouched unless the whole text is a number in low..high. Base 0 reads 0x1F as 31,
// but also 010 as 8. Signs are refused first because strtoul wraps "-1" to a huge value, and empty
// text because strtoul would give 0 for it with nothing left over.
bool parseNumber(const char* text, unsigned long low, unsigned long high, unsigned long& out) {
    if (!text || !*text || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 0);
    if (errno || *end || v < low || v > high) return false;
    out = v;
    return true;
}

[[noreturn]] void usageError(const char* what, const char* value) {
    std::fprintf(stderr, "quendra-phone-sim: bad %s '%s' (see --help)\n", what, value ? value : "");
    std::exit(2);
}

struct Options {
    sim::SimConfig config;
    bool hasAddress = false;
    in_addr address{};
};

Options parseOptions(int argc, char** argv) {
    // getopt_long stops at the all-null entry. It also accepts any unambiguous start of a name:
    // --wid works, while --he is refused because it fits both --height and --help. A new option
    // can therefore break a short form in use.
    static const option longOptions[] = {
        {"address", required_argument, nullptr, AddressOption},
        {"e164", required_argument, nullptr, E164Option},
        {"mac", required_argument, nullptr, MacOption},
        {"port", required_argument, nullptr, PortOption},
        {"flags", required_argument, nullptr, FlagsOption},
        {"width", required_argument, nullptr, WidthOption},
        {"height", required_argument, nullptr, HeightOption},
        {"name", required_argument, nullptr, NameOption},
        {"password", required_argument, nullptr, PasswordOption},
        {"challenge-length", required_argument, nullptr, ChallengeLengthOption},
        {"silent", no_argument, nullptr, SilentOption},
        {"refuse-service", no_argument, nullptr, RefuseOption},
        {"no-connect-reply", no_argument, nullptr, NoConnectOption},
        {"deny-login", no_argument, nullptr, DenyOption},
        {"never-challenge", no_argument, nullptr, NeverChallengeOption},
        {"count-events", no_argument, nullptr, CountEventsOption},
        {"help", no_argument, nullptr, HelpOption},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    sim::SimConfig& c = o.config;
    unsigned long n = 0;
    int id;
    // Silences getopt's own messages, which would quote the unknown option; the default case below
    // prints one that does not.
    opterr = 0;
    while ((id = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        switch (id) {
        case AddressOption:
            if (inet_pton(AF_INET, optarg, &o.address) != 1) usageError("address", optarg);
            o.hasAddress = true;
            break;
        case E164Option:
            // A search holds the number in 25 bytes with its closing zero, so a longer one could
            // never match.
            if (std::strlen(optarg) > 24) usageError("E.164 number (at most 24 characters)", optarg);
            c.e164 = optarg;
            break;
        case MacOption:
            // Only the length is checked. sameMac later compares the separators too, so a value
            // typed with dashes does not match a search with colons.
            if (std::strlen(optarg) != 17) usageError("MAC address (xx:xx:xx:xx:xx:xx)", optarg);
            c.mac = optarg;
            break;
        case PortOption:
            // 5100 is allowed and puts both families on one socket. 0 is refused because bind
            // would pick some free port while ServiceStarted named port 0.
            if (!parseNumber(optarg, 1, 65535, n)) usageError("port", optarg);
            c.sharingPort = static_cast<std::uint16_t>(n);
            break;
        case FlagsOption:
            if (!parseNumber(optarg, 0, 255, n)) usageError("flags", optarg);
            c.flags = static_cast<std::uint8_t>(n);
            break;
        case WidthOption:
            if (!parseNumber(optarg, 0, 65535, n)) usageError("width", optarg);
            c.width = static_cast<std::uint16_t>(n);
            break;
        case HeightOption:
            if (!parseNumber(optarg, 0, 65535, n)) usageError("height", optarg);
            c.height = static_cast<std::uint16_t>(n);
            break;
        case NameOption:
            if (std::strlen(optarg) > 255) usageError("name (at most 255 bytes)", "...");
            c.name = optarg;
            break;
        case PasswordOption:
            c.password = optarg;
            break;
        case ChallengeLengthOption:
            if (!parseNumber(optarg, 1, 64, n)) usageError("challenge length", optarg);
            c.challengeLength = n;
            break;
        case SilentOption: c.silent = true; break;
        case RefuseOption: c.refuseService = true; break;
        case NoConnectOption: c.noConnectReply = true; break;
        case DenyOption: c.denyLogin = true; break;
        case NeverChallengeOption: c.neverChallenge = true; break;
        case CountEventsOption: c.countEvents = true; break;
        case HelpOption:
            std::fputs(usageText, stdout);
            std::exit(0);
        default:
            // Never echo the argument: it may be the password.
            std::fprintf(stderr, "quendra-phone-sim: unknown option or missing value (see --help)\n");
            std::exit(2);
        }
    }
    // getopt_long moves stray words behind the options, so optind stops at the first one. An
    // unquoted --password my secret leaves "secret" here, so the message does not repeat the word.
    if (optind < argc) {
        std::fprintf(stderr, "quendra-phone-sim: unexpected argument (see --help)\n");
        std::exit(2);
    }
    return o;
}

// Room for a burst of a hundred thousand input events while this program is busy printing:
// SO_RCVBUFFORCE passes the system's limit without changing it (it needs CAP_NET_ADMIN, which
// the tests' root has); without it the ordinary limit stays.
constexpr int ReceiveBufferBytes = 128 << 20;

int openSocket(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    int size = ReceiveBufferBytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // 0.0.0.0: on Linux a datagram to 255.255.255.255 reaches only wildcard-bound sockets.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Checks that the reply address belongs to this host, so a typo fails at start, not at every reply.
bool isLocalAddress(in_addr address) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = address;
    // The port is still 0, so the kernel picks a free one and the trial cannot clash with a port
    // in use.
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Sends from the chosen address (IP_PKTINFO) while the socket stays bound to 0.0.0.0.
bool sendReply(int fd, const Options& o, const std::vector<unsigned char>& bytes, const sockaddr_in& to) {
    iovec io{const_cast<unsigned char*>(bytes.data()), bytes.size()};
    msghdr m{};
    m.msg_name = const_cast<sockaddr_in*>(&to);
    m.msg_namelen = sizeof to;
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    // CMSG_SPACE includes the padding after the data, and alignas is needed because the header is
    // written through a cmsghdr pointer.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (o.hasAddress) {
        // The length must be set before CMSG_FIRSTHDR, which answers null when there is no room
        // for a header. Without --address both fields stay empty and routing picks the source
        // address.
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // On sending, this field is the source address. The interface index stays 0, so routing
        // still picks the way out.
        info.ipi_spec_dst = o.address;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    ssize_t sent;
    do sent = sendmsg(fd, &m, 0);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(bytes.size());
}

// handleDatagram gets this as a function pointer and calls it for each challenge it sends. The
// generator is static, so it is seeded once and later challenges go on from its state.
std::string randomChallenge(std::size_t length) {
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static std::mt19937 generator{std::random_device{}()};
    // Both bounds are included and sizeof counts the closing zero: 63 bytes, so the last index is
    // 61, the letter Z.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string text(length, '0');
    for (char& c : text) c = alphabet[pick(generator)];
    return text;
}

// Into a pipe, stdout is buffered in blocks; the flush lets a waiting test see each line at once.
void printLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parseOptions(argc, argv);
    // It answers whoever searches, on every interface.
    if (!requireNamedTestNamespace("quendra-phone-sim")) return 2;
    if (o.hasAddress && !isLocalAddress(o.address)) {
        std::fprintf(stderr, "quendra-phone-sim: address %s is not an address of this host\n", inet_ntoa(o.address));
        return 1;
    }
    int control = openSocket(ControlPort);
    if (control < 0) {
        std::fprintf(stderr, "quendra-phone-sim: cannot bind UDP port %u: %s\n", ControlPort, std::strerror(errno));
        return 1;
    }
    int sharing = control;
    if (o.config.sharingPort != ControlPort) {
        sharing = openSocket(o.config.sharingPort);
        if (sharing < 0) {
            std::fprintf(stderr, "quendra-phone-sim: cannot bind UDP port %u: %s\n", o.config.sharingPort,
                         std::strerror(errno));
            return 1;
        }
    }

    struct sigaction stop{};
    stop.sa_handler = onStopSignal;  // no SA_RESTART: poll must return to see the request
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int receiveBuffer = 0;
    socklen_t optionLength = sizeof receiveBuffer;
    getsockopt(sharing, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &optionLength);
    char readyLine[160];
    std::snprintf(readyLine, sizeof readyLine, "ready address %s control %u sharing %u receive buffer %d",
                  o.hasAddress ? inet_ntoa(o.address) : "any", ControlPort, o.config.sharingPort, receiveBuffer);
    printLine(readyLine);

    sim::SimSession session;
    static unsigned char buffer[65536];
    pollfd fds[2] = {{control, POLLIN, 0}, {sharing, POLLIN, 0}};
    nfds_t count = sharing == control ? 1 : 2;
    while (!stopRequested) {
        int ready = poll(fds, count, 500);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::perror("quendra-phone-sim: poll");
            return 1;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t n = recvfrom(fds[i].fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
            if (n < 0) {
                // An ICMP error from an earlier reply is no reason to stop playing the phone.
                if (errno == EINTR || errno == ECONNREFUSED || errno == EAGAIN) continue;
                std::perror("quendra-phone-sim: receive");
                return 1;
            }
            std::size_t size = static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer;
            sim::Arrival arrival{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port), fds[i].fd == sharing && i == 1};
            sim::Outcome out = sim::handleDatagram(o.config, session, buffer, size, arrival, randomChallenge);
            if (!out.line.empty()) printLine(out.line);
            for (const sim::Reply& r : out.replies)
                if (!sendReply(r.toSharingSocket ? sharing : control, o, r.bytes, from))
                    std::fprintf(stderr, "quendra-phone-sim: reply not sent: %s\n", std::strerror(errno));
        }
    }
    if (o.config.countEvents) printLine(sim::loadSummary(session.load));
    return 0;
}
