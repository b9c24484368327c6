// quendra-probe-client: runs the client's handshake (connectToPhone) on real
// sockets and prints everything it learnt, so that the hostile-peer tests can
// tell whether a datagram from a third host changed the client's course or
// state. It runs only inside a network namespace made with `ip netns add`
// (it sends the broadcast), and exits 2 elsewhere.
//
// Usage: quendra-probe-client e164 NUMBER | ip ADDRESS  [LINGER-SECONDS]
// The password is the first line of standard input. Prints one "state ..."
// line after the handshake and, when it succeeded, another after lingering
// (the receiver must have applied nothing meanwhile). Exit status: the
// link's error code after the handshake. Built for Windows too (tests/wine),
// where it runs under Wine in the same namespaces.
#include "core/client_state.h"
#include "link/connection.h"
#include "platform/window/window.h"
#ifndef _WIN32
#include "tools/netns_guard/netns_guard.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// A box the link would show, as a line the test can look for.
int messageBox(WindowHandle, const char* text, const char*, unsigned) {
    std::printf("box: %s\n", text != nullptr ? text : "");
    std::fflush(stdout);
    return IDOK;
}

namespace {

void printState(const char* when) {
    ClientState& s = clientState();
    LinkState& l = s.link;
    char name[TextCapacity], line[TextCapacity];
    l.phoneName.read(name, sizeof name);
    l.displayLine.read(line, sizeof line);
    const std::uint32_t a = l.phoneAddress;
    std::printf("state %s: phases %d %d %d %d phone %u.%u.%u.%u port %u size %ux%u keyboard %d mouse %d "
                "name \"%s\" line \"%s\"\n",
                when, static_cast<int>(l.discoveryState.load()), static_cast<int>(l.serviceState.load()),
                static_cast<int>(l.connectState.load()), static_cast<int>(l.loginState.load()),
                a >> 24, a >> 16 & 255, a >> 8 & 255, a & 255, unsigned(l.sharingPort), unsigned(l.displayWidth),
                unsigned(l.displayHeight), l.keyboardShared.load(), l.mouseShared.load(), name, line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (std::strcmp(argv[1], "e164") != 0 && std::strcmp(argv[1], "ip") != 0)) {
        std::fprintf(stderr, "usage: quendra-probe-client e164 NUMBER | ip ADDRESS [LINGER-SECONDS]\n");
        return 2;
    }
    ClientConfig& config = clientState().config;
    const bool byNumber = argv[1][0] == 'e';
    char* identifier = byNumber ? config.e164 : config.ipText;
    setTextField(identifier, byNumber ? E164Capacity : IpTextCapacity, argv[2], std::strlen(argv[2]));
    setTextField(config.searchMethod, SearchMethodCapacity, byNumber ? "1" : "3", 1);
    char password[PasswordCapacity + 2] = {};
    if (std::fgets(password, sizeof password, stdin) != nullptr)
        setTextField(config.password, PasswordCapacity, password, std::strcspn(password, "\r\n"));
    const unsigned linger = argc == 4 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
#ifndef _WIN32
    // It sends the search's broadcast. Under Wine the sockets are the
    // wineserver's, whose namespace the Wine tests check before starting it.
    if (!requireNamedTestNamespace("quendra-probe-client")) return 2;
#endif

    const bool connected = connectToPhone();
    const int code = clientState().error.load();
    std::printf("connect %s: error %d\n", connected ? "ok" : "failed", code);
    printState("after handshake");
    if (connected && linger > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(linger < 600 ? linger : 600));
        printState("after linger");
    }
    // The receiver may still be blocked in its receive: no destructors.
    std::_Exit(code);
}
