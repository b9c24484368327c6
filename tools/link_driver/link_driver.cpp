// quendra-link-driver: runs the client's link (connectToPhone, forwardInput, keep-alive) without a window.
// Used by the network tests and the demo against quendra-phone-sim, always inside a test namespace.
// Start reading at main(); the message box the link would show is printed to stderr instead.

#include <getopt.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/client_state.h"
#include "link/warning.h"
#include "link/connection.h"
#include "link/forwarding.h"
#include "platform/secure/secure.h"
#include "platform/window/window.h"
#include "tools/netns_guard/netns_guard.h"
#include "tools/phone_sim/load_stream.h"

// Without a window system the box becomes one line on stderr; its text never holds the password.
int messageBox(WindowHandle, const char* text, const char* caption, unsigned) {
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    return 1;  // IDOK
}

namespace {

const char* const usageText =
    "Usage: quendra-link-driver --method e164|mac|ip [--e164 N | --mac M | --ip A] [options]\n"
    "Finds the phone, starts its service, connects and logs in as the client does, then forwards\n"
    "a few input events and waits so that keep-alives go out. Exits with the link's error code.\n"
    "Sends a broadcast to 255.255.255.255 port 5100: run it only inside a test network namespace.\n"
    "\n"
    "  --method M         e164, mac or ip (or 1, 2, 3)\n"
    "  --e164 N           the phone's E.164 number\n"
    "  --mac M            the phone's MAC address\n"
    "  --ip A             the phone's IPv4 address (no search is sent)\n"
    "  --password-stdin   read the password from the first line of standard input (default empty)\n"
    "  --linger S         seconds to stay connected after the events (default 5)\n"
    "  --no-events        forward no input events\n"
    "  --load N           forward the first N events of the load stream at full rate instead\n"
    "  --help             this text\n";

enum OptionId { MethodOption = 1000, E164Option, MacOption, IpOption, PasswordOption, LingerOption, NoEventsOption, LoadOption, HelpOption };

[[noreturn]] void usageError(const char* what) {
    std::fprintf(stderr, "quendra-link-driver: %s (see --help)\n", what);
    std::exit(2);
}

void setField(char* field, std::size_t capacity, const char* text, const char* what) {
    if (std::strlen(text) >= capacity) usageError(what);
    setTextField(field, capacity, text, std::strlen(text));
}

// One line from standard input, never echoed; the buffer is wiped once copied into the state.
void readPassword(ClientConfig& config) {
    char line[PasswordCapacity + 2] = {};
    bool got = std::fgets(line, sizeof line, stdin) != nullptr;
    std::size_t n = got ? std::strcspn(line, "\r\n") : 0;
    // Refused, never cut: a cut password would log in as another one.
    bool tooLong = n >= PasswordCapacity;
    if (tooLong) {
        secureWipe(line, sizeof line);
        usageError("password longer than 23 characters");
    }
    setTextField(config.password, PasswordCapacity, line, n);
    secureWipe(line, sizeof line);
}

std::uint32_t position(int x, int y) {
    return std::uint32_t(std::uint16_t(y)) << 16 | std::uint16_t(x);
}

// A short session a person might produce: keys, typing, a move run (its second move is thinned
// away), a click, and a move to negative coordinates after the release.
struct Event {
    EventCode code;
    std::uint32_t word, value;
};
const Event script[] = {
    {KeyPressEvent, 0x25, 0},
    {CharacterEvent, 'x', 0},
    {CharacterEvent, 'A', CapsLockFlag},
    {PointerMoveEvent, 0x0000, position(5, 7)},
    {PointerMoveEvent, 0x0000, position(6, 8)},
    {PointerMoveEvent, 0x0000, position(7, 9)},
    {LeftDownEvent, 0x0001, position(7, 9)},
    {LeftUpEvent, 0x0000, position(7, 9)},
    {PointerMoveEvent, 0x0000, position(-3, 2)},
};

}  // namespace

int main(int argc, char** argv) {
    static const option longOptions[] = {
        {"method", required_argument, nullptr, MethodOption},
        {"e164", required_argument, nullptr, E164Option},
        {"mac", required_argument, nullptr, MacOption},
        {"ip", required_argument, nullptr, IpOption},
        {"password-stdin", no_argument, nullptr, PasswordOption},
        {"linger", required_argument, nullptr, LingerOption},
        {"no-events", no_argument, nullptr, NoEventsOption},
        {"load", required_argument, nullptr, LoadOption},
        {"help", no_argument, nullptr, HelpOption},
        {nullptr, 0, nullptr, 0},
    };
    ClientState& state = clientState();
    ClientConfig& config = state.config;
    setTextField(state.title, TextCapacity, "quendra-link-driver", std::strlen("quendra-link-driver"));
    bool passwordFromStdin = false, events = true;
    long lingerSeconds = 5, loadCount = 0;
    int id;
    opterr = 0;
    while ((id = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        switch (id) {
        case MethodOption: {
            const char* m = optarg;
            const char* c = !std::strcmp(m, "e164") || !std::strcmp(m, "1") ? "1"
                            : !std::strcmp(m, "mac") || !std::strcmp(m, "2") ? "2"
                            : !std::strcmp(m, "ip") || !std::strcmp(m, "3")  ? "3"
                                                                               : nullptr;
            if (!c) usageError("method must be e164, mac or ip");
            setTextField(config.searchMethod, SearchMethodCapacity, c, 1);
            break;
        }
        case E164Option: setField(config.e164, E164Capacity, optarg, "E.164 number longer than 24 characters"); break;
        case MacOption: setField(config.mac, MacCapacity, optarg, "MAC address longer than 17 characters"); break;
        case IpOption: setField(config.ipText, IpTextCapacity, optarg, "IP address longer than 255 characters"); break;
        case PasswordOption: passwordFromStdin = true; break;
        case LingerOption: {
            char* end = nullptr;
            lingerSeconds = std::strtol(optarg, &end, 10);
            if (!*optarg || *end || lingerSeconds < 0 || lingerSeconds > 600) usageError("linger must be 0..600 seconds");
            break;
        }
        case NoEventsOption: events = false; break;
        case LoadOption: {
            char* end = nullptr;
            loadCount = std::strtol(optarg, &end, 10);
            if (!*optarg || *end || loadCount < 1 || loadCount > 100000000) usageError("load must be 1..100000000 events");
            break;
        }
        case HelpOption: std::fputs(usageText, stdout); return 0;
        default: usageError("unknown option or missing value");
        }
    }
    if (optind < argc) usageError("unexpected argument");
    // It broadcasts to 255.255.255.255.
    if (!requireNamedTestNamespace("quendra-link-driver")) return 2;
    if (passwordFromStdin) readPassword(config);

    bool connected = connectToPhone();
    int code = state.error.load();
    if (!connected) {
        std::printf("connect failed: error %d\n", code);
        std::fflush(stdout);
        showError(nullptr);
        std::fflush(stderr);
        // Threads of the link may still be blocked in a receive: end without destructors.
        _exit(code);
    }
    // What the handshake learnt, as the main window would use it.
    char name[TextCapacity], line[TextCapacity];
    state.link.phoneName.read(name, sizeof name);
    state.link.displayLine.read(line, sizeof line);
    std::printf("connect ok\nphone \"%s\" display %ux%u keyboard %d mouse %d line \"%s\"\n", name,
                unsigned(state.link.displayWidth.load()), unsigned(state.link.displayHeight.load()),
                state.link.keyboardShared.load(), state.link.mouseShared.load(), line);
    std::fflush(stdout);

    if (loadCount > 0) {
        long sent = 0;
        for (long i = 0; i < loadCount; ++i) {
            const load::Event e = load::event(static_cast<std::uint64_t>(i));
            sent += forwardInput(static_cast<EventCode>(e.code), e.word, e.value) ? 1 : 0;
        }
        std::printf("forwarded %ld of %ld load events\n", sent, loadCount);
        std::fflush(stdout);
    } else if (events) {
        int sent = 0;
        for (const Event& e : script) sent += forwardInput(e.code, e.word, e.value) ? 1 : 0;
        std::printf("forwarded %d of %zu events\n", sent, sizeof script / sizeof script[0]);
        std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::seconds(lingerSeconds));
    code = state.error.load();
    std::printf("done: error %d\n", code);
    std::fflush(stdout);
    _exit(code);
}
