// Shared pieces of the link tests: a fixture that starts every test from the
// start values on tick 0, injecting replies (built by tests/lib/phone_replies.h),
// and the guard for tests that start threads (they need a process of their
// own; ctest gives each one its own).
#pragma once

#include "core/client_state.h"
#include "link/frame.h"
#include "link/source_check.h"
#include "platform/clock/virtual/virtual_clock.h"
#include "platform/net/scripted/scripted_net.h"
#include "resources/version.h"
#include "tests/link/fake_message_box.h"
#include "tests/lib/phone_replies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

constexpr std::uint32_t PhoneIp = ip(192, 168, 0, 20);
constexpr std::uint32_t OtherIp = ip(192, 168, 0, 99);
constexpr std::uint16_t PhoneSharingPort = 5102;

// A datagram from source that arrived on the scripted interface (192.168.0.1/24).
inline Arrival onLink(std::uint32_t source) { return {source, ScriptedInterfaceIndex}; }

// The phone as the search finds it: its address, on the scripted interface.
inline void havePhoneAt(std::uint32_t address) {
    clientState().link.phoneAddress = address;
    pinPhoneInterface(ScriptedInterfaceIndex);
}

inline void inject(const Bytes& datagram, std::uint32_t source, std::uint64_t dueTick) {
    scriptedNetInject(datagram.data(), datagram.size(), source, dueTick);
}

inline std::uint16_t frameType(const SentDatagram& d) { return static_cast<std::uint16_t>(d.bytes[8] << 8 | d.bytes[9]); }

inline std::vector<SentDatagram> sentOfType(int type) {
    std::vector<SentDatagram> out;
    for (auto& d : scriptedNetSent())
        if (d.bytes.size() == FrameSize && frameType(d) == type) out.push_back(d);
    return out;
}

inline void setConfigText(char* field, std::size_t capacity, const char* text) {
    setTextField(field, capacity, text, std::strlen(text));
}

inline std::string readText(const SharedText<TextCapacity>& t) {
    char out[TextCapacity];
    t.read(out, sizeof out);
    return out;
}

// Every field a reply can write, as one line, so that "nothing changed" is one comparison.
inline std::string replyFields() {
    const LinkState& l = clientState().link;
    unsigned char c[ChallengeSize];
    l.challenge.readBytes(c, sizeof c);
    auto number = [](const auto& state) { return std::to_string(static_cast<int>(state.load())); };
    std::string out = "phases " + number(l.discoveryState) + " " + number(l.serviceState) + " " +
                      number(l.connectState) + " " + number(l.loginState) + " phone " +
                      std::to_string(l.phoneAddress) + " port " + std::to_string(l.sharingPort) + " size " +
                      std::to_string(l.displayWidth) + "x" + std::to_string(l.displayHeight) + " shared " +
                      std::to_string(l.keyboardShared) + std::to_string(l.mouseShared) + " name '" +
                      readText(l.phoneName) + "' line '" + readText(l.displayLine) + "' challenge ";
    for (unsigned char b : c) out += b ? static_cast<char>(b) : '.';
    return out;
}

// A file name of a test's own in the temporary directory (no file yet); the
// file goes when the object does. Both builds: no mkdtemp on Windows.
struct TempFile {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("quendra-link-test-" + std::to_string(std::random_device{}()) + ".txt"))
                           .string();
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

// True the first time in a process; tests that start threads skip otherwise.
bool claimProcessForThreads();

#define REQUIRE_OWN_PROCESS()                                                                    \
    do {                                                                                         \
        if (!claimProcessForThreads())                                                           \
            GTEST_SKIP() << "starts threads: run through ctest, which gives each test a process"; \
    } while (0)

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (virtualLiveThreads() == 0) virtualClockReset();
        resetClientStateForTest();
        scriptedNetReset();
        forgetInterfaceListForTest();
        clearRecordedBoxes();
        setConfigText(clientState().title, TextCapacity, MainWindowTitle);
    }
};
