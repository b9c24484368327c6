// The layer's small D-Bus client against a bus played by the test on a unix
// socket of its own: what it sends, and what it makes of what comes back,
// in either byte order, cut into pieces or malformed.
#include "platform/window/layer/x11/session_bus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A message in the wire form, built by hand: header fields INTERFACE, MEMBER,
// REPLY_SERIAL and SIGNATURE, then the body as given.
std::string wire(bool big, int type, std::uint32_t replySerial, const std::string& interface, const std::string& member,
                 const std::string& signature, const std::string& body) {
    // Builds the message front to back in one string, so every align() counts from the message's
    // first byte, as the wire format requires.
    std::string m;
    auto align = [&m](std::size_t to) {
        while (m.size() % to) m += '\0';
    };
    auto u32 = [&](std::uint32_t v) {
        align(4);
        // The most significant byte comes first when big: 1 becomes 00 00 00 01, otherwise 01 00
        // 00 00.
        for (int i = 0; i < 4; ++i) m += char(big ? (v >> (8 * (3 - i))) & 0xFF : (v >> (8 * i)) & 0xFF);
    };
    auto str = [&](const std::string& s) {
        u32(std::uint32_t(s.size()));
        m += s;
        m += '\0';
    };
    // A signature carries a one-byte length and needs no alignment, unlike str, whose four-byte
    // length is aligned to 4.
    auto sig = [&](const std::string& s) {
        m += char(s.size());
        m += s;
        m += '\0';
    };
    m += big ? 'B' : 'l';
    m += char(type);
    m += '\0';
    // Protocol version 1; the zero byte before it is the flags.
    m += '\1';
    u32(std::uint32_t(body.size()));
    // The message's own serial. Both test messages share it, which does no harm because the tests
    // only look at replySerial.
    u32(7);
    // The size of the field array is known only once the fields are written, so four bytes are
    // reserved here and patched below.
    std::size_t lengthAt = m.size();
    u32(0);
    std::size_t start = m.size();
    // Each field is a struct aligned to 8: a code, the signature of its value, then the value. An
    // empty argument leaves its field out. The fields start at offset 16, so the first one needs
    // no padding.
    if (!interface.empty()) align(8), m += '\2', sig("s"), str(interface);
    if (!member.empty()) align(8), m += '\3', sig("s"), str(member);
    if (replySerial) align(8), m += '\5', sig("u"), u32(replySerial);
    // The first sig() gives the value's type, the second is the value itself.
    if (!signature.empty()) align(8), m += '\x08', sig("g"), sig(signature);
    // Taken before the final padding, because the array length must not count the zeros between
    // header and body.
    std::uint32_t length = std::uint32_t(m.size() - start);
    for (int i = 0; i < 4; ++i)
        m[lengthAt + std::size_t(i)] = char(big ? (length >> (8 * (3 - i))) & 0xFF : (length >> (8 * i)) & 0xFF);
    // The body has to start on a multiple of 8. That also lets callers pad a body from its own
    // first byte.
    align(8);
    return m + body;
}

std::string u32(bool big, std::uint32_t v) {
    std::string b;
    for (int i = 0; i < 4; ++i) b += char(big ? (v >> (8 * (3 - i))) & 0xFF : (v >> (8 * i)) & 0xFF);
    return b;
}

// The body of SettingChanged("org.freedesktop.appearance", key, <uint32 value>).
std::string settingChanged(bool big, const std::string& key, std::uint32_t value) {
    // For key "contrast": the first string takes 4 + 26 + 1 = 31 bytes, padded to 32; the key ends
    // at 45, the variant's signature at 48, and the value fills 48 to 51.
    std::string b;
    auto align = [&b](std::size_t to) {
        while (b.size() % to) b += '\0';
    };
    for (const std::string& s : {std::string("org.freedesktop.appearance"), key}) {
        align(4);
        b += u32(big, std::uint32_t(s.size())) + s + '\0';
    }
    // The count of 3 keeps the closing zero, which construction from the bare literal would drop.
    b += std::string("\1u\0", 3);
    align(4);
    return b + u32(big, value);
}

// Plays the bus on the same thread as the client. The listener must exist before a client opens,
// and accept() must run before send(), since it sets peer.
class SessionBus : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/quendra-bus-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/bus";
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path.c_str());
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 1), 0);
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
        close(listener);
        // The socket file goes first; rmdir removes only an empty folder.
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
    // The client connects; the test reads what it sent (auth and Hello) and says OK.
    std::string accept(x11::bus::Connection& client) {
        std::string address = "unix:path=" + path + ",guid=0123";
        // open has to return without waiting for a login answer, since this thread accepts and
        // replies only afterwards. EXPECT is used because ASSERT cannot leave a function that
        // returns a value.
        EXPECT_TRUE(client.open(address.c_str()));
        peer = ::accept(listener, nullptr, nullptr);
        std::string got;
        char buffer[4096];
        // A client that stays silent fails the test after two seconds instead of hanging it.
        timeval wait{2, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // A stream may deliver the login and Hello in several reads, so they are gathered until
        // the name shows up.
        for (int i = 0; i < 10 && got.find("Hello") == std::string::npos; ++i) {
            ssize_t n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, std::size_t(n));
        }
        send("OK 0123456789abcdef\r\n");
        return got;
    }
    // The leading :: selects the system call, which this method's name hides.
    void send(const std::string& bytes) { ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    std::string folder, path;
    int listener = -1, peer = -1;
};

TEST_F(SessionBus, AuthenticatesSaysHelloAndAsksWithoutStartingThePortal) {
    x11::bus::Connection client;
    std::string sent = accept(client);
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(sent[0], '\0');
    std::string uid = std::to_string(getuid()), hex;
    // User id 1000 becomes "31303030".
    for (char c : uid) hex += "3" + std::string(1, c);  // digits are 0x30..0x39
    std::string login = "AUTH EXTERNAL " + hex + "\r\nBEGIN\r\n";
    EXPECT_EQ(sent.substr(1, login.size()), login);
    EXPECT_NE(sent.find("Hello"), std::string::npos);
    std::uint32_t serial = client.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.Settings", "Read",
                                       {"org.freedesktop.appearance", "color-scheme"});
    // Hello took serial 1, so the first call gets 2.
    EXPECT_EQ(serial, 2u);
    char buffer[4096];
    ssize_t n = recv(peer, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 16);
    std::string call(buffer, std::size_t(n));
    EXPECT_EQ(call[0], 'l');
    EXPECT_EQ(call[1], 1);          // a method call
    EXPECT_EQ(call[2] & 0x2, 0x2);  // no auto-start
    for (const char* part : {"org.freedesktop.portal.Desktop", "Read", "color-scheme", "ss"})
        EXPECT_NE(call.find(part), std::string::npos) << part;
}

TEST_F(SessionBus, ReadsRepliesAndSignalsInEitherByteOrderAndInPieces) {
    struct Case {
        bool big;
        std::size_t piece;  // bytes per write
    };
    // A piece of 100000 exceeds the whole stream and gives one write; 3 and 5 cut through headers
    // and integers.
    for (Case c : {Case{false, 100000}, Case{true, 100000}, Case{false, 3}, Case{true, 5}}) {
        SCOPED_TRACE(std::to_string(c.big) + " " + std::to_string(c.piece));
        // The framework has already run SetUp, so each case first drops the old socket and folder.
        // The last case's are dropped by the framework.
        TearDown();
        SetUp();
        x11::bus::Connection client;
        accept(client);
        // Read's answer: the uint32 wrapped in two variants.
        std::string reply = wire(c.big, 2, 2, "", "", "v", std::string("\1v\0\1u\0", 6) + std::string(2, '\0') +
                                                               u32(c.big, 1));
        std::string signal = wire(c.big, 4, 0, "org.freedesktop.portal.Settings", "SettingChanged", "ssv",
                                  settingChanged(c.big, "contrast", 1));
        std::string all = reply + signal;
        std::vector<x11::bus::Message> got;
        for (std::size_t at = 0; at < all.size(); at += c.piece) {
            send(all.substr(at, c.piece));
            // Called after every piece, so an unfinished message must survive between calls and
            // finished ones must add up in got.
            ASSERT_TRUE(client.receive(&got, 2));
        }
        for (int i = 0; i < 20 && got.size() < 2; ++i) ASSERT_TRUE(client.receive(&got, 50));
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].type, 2);
        EXPECT_EQ(got[0].replySerial, 2u);
        std::uint32_t value = 0;
        x11::bus::BodyReader answer(got[0]);
        // Two signatures take 6 bytes and padding 2, so the value lies at offset 8.
        EXPECT_TRUE(answer.uint32InVariants(&value));
        EXPECT_EQ(value, 1u);
        EXPECT_EQ(got[1].member, "SettingChanged");
        EXPECT_EQ(got[1].signature, "ssv");
        x11::bus::BodyReader body(got[1]);
        std::string space, key;
        // Each read moves the reader on, so the order must follow the signature "ssv"; && keeps it
        // left to right.
        ASSERT_TRUE(body.string(&space) && body.string(&key) && body.uint32InVariants(&value));
        EXPECT_EQ(space, "org.freedesktop.appearance");
        EXPECT_EQ(key, "contrast");
        EXPECT_EQ(value, 1u);
    }
}

// A body that ends early, or holds another type, reads as nothing; a stream
// that is no D-Bus at all ends the connection; a rejected login too.
TEST_F(SessionBus, MalformedAnswersReadAsNothing) {
    x11::bus::Message shortBody;
    // The value would start at offset 8, where only two of its four bytes remain.
    shortBody.body = std::string("\1v\0\1u\0\0\0\1\0", 10);  // the uint32 cut short
    std::uint32_t value = 99;
    x11::bus::BodyReader cut(shortBody);
    EXPECT_FALSE(cut.uint32InVariants(&value));
    x11::bus::Message wrongType;
    // A complete string variant, so it is the type that gets refused, not the length.
    wrongType.body = std::string("\1s\0\0", 4) + u32(false, 1) + "x" + '\0';
    x11::bus::BodyReader other(wrongType);
    EXPECT_FALSE(other.uint32InVariants(&value));
    std::string text;
    x11::bus::Message hugeString;
    // The claimed length far exceeds the three bytes that follow; the reader must fail and stay
    // marked as failed.
    hugeString.body = u32(false, 0x7FFFFFFF) + "abc";
    x11::bus::BodyReader huge(hugeString);
    EXPECT_FALSE(huge.string(&text));
    EXPECT_FALSE(huge.ok());

    x11::bus::Connection client;
    // Finishes the login first, so that the garbage is taken for a message and not for an answer
    // to AUTH.
    accept(client);
    send(std::string("garbage that is no message at all"));
    std::vector<x11::bus::Message> got;
    bool alive = true;
    // The login answer and the garbage may need several calls before the end shows.
    for (int i = 0; i < 20 && alive; ++i) alive = client.receive(&got, 50);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(client.descriptor(), -1);
}

TEST_F(SessionBus, ARejectedLoginEndsTheConnection) {
    x11::bus::Connection client;
    std::string address = "unix:path=" + path;
    ASSERT_TRUE(client.open(address.c_str()));
    peer = ::accept(listener, nullptr, nullptr);
    // Sent in place of OK, so this connection never gets past the login.
    send("REJECTED EXTERNAL\r\n");
    std::vector<x11::bus::Message> got;
    bool alive = true;
    for (int i = 0; i < 20 && alive; ++i) alive = client.receive(&got, 50);
    EXPECT_FALSE(alive);
    EXPECT_FALSE(x11::bus::Connection().open("tcp:host=localhost,port=1"));  // unix only
}

}  // namespace
