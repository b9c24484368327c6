// Just enough of the D-Bus wire protocol to ask the desktop's settings portal
// and hear its signal: one private connection to the session bus (unix
// socket, EXTERNAL authentication), method calls with string arguments, and
// the messages that come back. The program needs nothing more of the bus, and
// a library for it would bring several more into every start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace x11::bus {

struct Message {
    int type = 0;                  // 1 call, 2 return, 3 error, 4 signal
    std::uint32_t replySerial = 0; // of a return or an error
    std::string interface, member, signature;
    std::string body;
    bool bigEndian = false;
};

// Reads a body's values in order; any read past the end or of the wrong
// shape makes ok() false for good.
class BodyReader {
public:
    explicit BodyReader(const Message& message) : message_(message) {}
    bool string(std::string* value);                 // s
    // A uint32, also inside any number of variants (v, vv...): the portal's
    // Read wraps its value in one more than ReadOne does.
    bool uint32InVariants(std::uint32_t* value);
    bool ok() const { return ok_; }

private:
    bool align(std::size_t to);
    bool u32(std::uint32_t* value);
    bool signatureOf(std::string* value);
    const Message& message_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();
    // Connects to the first unix address of `address` (DBUS_SESSION_BUS_ADDRESS's
    // form) and sends the authentication and Hello, without waiting for answers.
    bool open(const char* address);
    // A method call with string arguments; its serial, 0 when it could not be sent.
    // Never starts the destination (no auto-start); noReply: none is wanted.
    std::uint32_t call(const char* destination, const char* path, const char* interface, const char* member,
                       const std::vector<std::string>& arguments, bool noReply = false);
    // Takes the messages that have arrived, waiting up to `waitMs` for the
    // first (0: none). False once the bus has gone.
    bool receive(std::vector<Message>* messages, int waitMs);
    int descriptor() const { return fd_; }

private:
    bool sendAll(const std::string& bytes);
    bool parse(std::vector<Message>* messages);
    int fd_ = -1;
    bool authenticated_ = false;   // the bus's OK line has been read
    std::uint32_t serial_ = 0;
    std::string incoming_;
};

}  // namespace x11::bus
