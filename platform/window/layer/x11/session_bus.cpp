// The D-Bus wire protocol, as little as the settings portal needs. Messages
// go out little-endian; either byte order is read.

#include "platform/window/layer/x11/session_bus.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace x11::bus {
namespace {

// Bounds the body length and the header field length each on its own, and also what may stay
// unparsed in incoming_ after a read. 1 << 20 is 1048576 bytes.
constexpr std::size_t largestMessage = 1 << 20;  // more is not a settings signal

// Clamped at 0 because poll takes a negative timeout as "wait forever". A deadline 5 ms in the
// past gives 0, so poll just looks and returns.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// The first unix path or abstract name in a bus address ("unix:path=/run/...,guid=...;...").
bool unixAddress(const char* address, sockaddr_un* out, socklen_t* length) {
    std::string all = address;
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(';', start);
        std::string entry = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // After the last entry start goes one past the end, which ends the loop. Stopping at
        // all.size() would allow one more round with an empty entry.
        start = end == std::string::npos ? all.size() + 1 : end + 1;
        if (entry.compare(0, 5, "unix:") != 0) continue;
        std::size_t at = 5;
        while (at < entry.size()) {
            std::size_t comma = entry.find(',', at);
            std::string pair = entry.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            at = comma == std::string::npos ? entry.size() : comma + 1;
            std::size_t equals = pair.find('=');
            if (equals == std::string::npos) continue;
            std::string key = pair.substr(0, equals), raw = pair.substr(equals + 1), value;
            for (std::size_t i = 0; i < raw.size(); ++i) {  // %XX escapes
                // An escape needs two more characters after the percent sign: "a%20b" becomes "a
                // b", while a percent sign too close to the end is copied as it stands.
                if (raw[i] == '%' && i + 2 < raw.size()) {
                    value += char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += raw[i];
                }
            }
            bool abstract = key == "abstract";
            // One byte of sun_path is kept back in both cases, for the NUL after a path or the NUL
            // before an abstract name. A value that does not fit is passed over and the search
            // goes on with the next pair.
            if ((key != "path" && !abstract) || value.size() + 1 > sizeof out->sun_path) continue;
            std::memset(out, 0, sizeof *out);
            out->sun_family = AF_UNIX;
            std::memcpy(out->sun_path + (abstract ? 1 : 0), value.data(), value.size());
            // a path ends in its NUL; an abstract name starts with one
            *length = socklen_t(offsetof(sockaddr_un, sun_path) + value.size() + 1);
            return true;
        }
    }
    return false;
}

// Alignment counts from the start of this writer's own bytes. A body can therefore be built in a
// separate Writer and appended later, provided the header before it ends on a multiple of 8.
class Writer {
public:
    void align(std::size_t to) {
        while (bytes.size() % to) bytes += '\0';
    }
    void u8(unsigned value) { bytes += char(value); }
    void u32(std::uint32_t value) {
        align(4);
        for (int i = 0; i < 4; ++i) bytes += char((value >> (8 * i)) & 0xFF);
    }
    void patch32(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
    }
    // The length leaves out the closing NUL: "Hello" becomes 05 00 00 00, five letters and a zero,
    // 10 bytes from an aligned start.
    void string(const std::string& value) {  // s and o
        u32(std::uint32_t(value.size()));
        bytes += value;
        bytes += '\0';
    }
    // The length is a single byte, so unlike string() this needs no alignment, and the signature
    // must stay within 255 characters.
    void signature(const std::string& value) {  // g
        u8(unsigned(value.size()));
        bytes += value;
        bytes += '\0';
    }
    // One header field: its code and a variant of one basic value.
    void field(unsigned code, const char* type, const std::string& value) {
        align(8);
        u8(code);
        signature(type);
        if (*type == 'g') signature(value);
        else string(value);
    }
    std::string bytes;
};

// The caller checks that four bytes exist at `at`. Each goes through unsigned char first, since a
// plain char of 0x80 or more could sign-extend and spoil the higher bytes.
std::uint32_t read32(const std::string& b, std::size_t at, bool big) {
    auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(b[at + i])); };
    return big ? byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)
               : byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0);
}

}  // namespace

// ---- BodyReader -----------------------------------------------------------------------

bool BodyReader::align(std::size_t to) {
    // Rounds up to the next multiple: at_ 5 with to 4 gives 8, and 8 stays 8. Landing exactly on
    // the end of the body is still allowed; the read that follows checks for its own bytes.
    at_ = (at_ + to - 1) / to * to;
    if (at_ > message_.body.size()) ok_ = false;
    return ok_;
}

// Once ok_ is false it stays false, and later reads fail too. A caller can do several reads in a
// row and test the last result.
bool BodyReader::u32(std::uint32_t* value) {
    if (!align(4) || at_ + 4 > message_.body.size()) return ok_ = false;
    *value = read32(message_.body, at_, message_.bigEndian);
    at_ += 4;
    return true;
}

bool BodyReader::string(std::string* value) {
    std::uint32_t length;
    if (!ok_ || !u32(&length) || at_ + length + 1 > message_.body.size()) return ok_ = false;
    value->assign(message_.body, at_, length);
    at_ += length + 1;
    return true;
}

bool BodyReader::signatureOf(std::string* value) {
    if (!ok_ || at_ >= message_.body.size()) return ok_ = false;
    std::size_t length = static_cast<unsigned char>(message_.body[at_]);
    if (at_ + 1 + length + 1 > message_.body.size()) return ok_ = false;
    value->assign(message_.body, at_ + 1, length);
    at_ += length + 2;
    return true;
}

// Unwraps variants until a uint32 turns up. For the bytes 01 'v' 00 01 'u' 00, the first signature
// moves at_ to 3, the second to 6, and u32 then skips two padding bytes to read at 8. The limit of
// 8 signatures keeps a deeply nested body from being followed further; another type, or running
// out of bytes, fails the reader.
bool BodyReader::uint32InVariants(std::uint32_t* value) {
    std::string type;
    for (int depth = 0; depth < 8 && signatureOf(&type); ++depth) {
        if (type == "u") return u32(value);
        if (type != "v") return ok_ = false;
    }
    return ok_ = false;
}

// ---- Connection -----------------------------------------------------------------------

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

bool Connection::sendAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed bus into an error return; without it SIGPIPE
        // would by default end the process. A stream socket may take part of the data, hence the
        // loop.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    return true;
}

bool Connection::open(const char* address) {
    sockaddr_un where{};
    socklen_t length = 0;
    if (!address || !unixAddress(address, &where, &length)) return false;
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    // The bus checks our user id from the socket; the name is only said again.
    std::string uid = std::to_string(getuid()), hex;
    // EXTERNAL wants the decimal user id as the hex of its ASCII characters: 1000 is sent as
    // 31303030.
    for (char c : uid) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        hex += digits[static_cast<unsigned char>(c) & 0xF];
    }
    // Authentication and the first messages go in one write: the bus reads
    // them in order, and nothing here waits for its OK.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&where), length) != 0 ||
        !sendAll(std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\nBEGIN\r\n")) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // Hello has to be the first message on a bus connection. True means it was sent; its reply
    // arrives later through receive, like other messages.
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", {}) != 0;
}

// Returns the serial of the sent message, which a reply carries back as Message::replySerial, or 0
// if the connection is closed or sending failed. It does not wait for the reply. Arguments are all
// sent as strings.
std::uint32_t Connection::call(const char* destination, const char* path, const char* interface, const char* member,
                               const std::vector<std::string>& arguments, bool noReply) {
    if (fd_ < 0) return 0;
    Writer body;
    for (const std::string& a : arguments) body.string(a);
    Writer m;
    m.u8('l');
    m.u8(1);                                    // method call
    m.u8(0x2 | (noReply ? 0x1 : 0));            // no auto-start; no reply expected
    m.u8(1);                                    // protocol version
    m.u32(std::uint32_t(body.bytes.size()));
    m.u32(++serial_);
    // The field length is unknown until the fields are written, so a zero holds its place at
    // offset 12. The fields start at 16, already a multiple of 8, so no padding slips into the
    // count.
    std::size_t fieldsLength = m.bytes.size();
    m.u32(0);
    std::size_t fieldsStart = m.bytes.size();
    m.field(1, "o", path);
    m.field(2, "s", interface);
    m.field(3, "s", member);
    m.field(6, "s", destination);
    // One 's' per argument: two arguments give the signature "ss". With no arguments the field is
    // left out, which stands for an empty body.
    if (!arguments.empty()) m.field(8, "g", std::string(arguments.size(), 's'));
    // Must come before the align below: the padding between header and body does not belong to the
    // field length.
    m.patch32(fieldsLength, std::uint32_t(m.bytes.size() - fieldsStart));
    m.align(8);
    return sendAll(m.bytes + body.bytes) ? serial_ : 0;
}

// Takes complete messages off the front of incoming_ and leaves a partial one for the next call.
// True means carry on, even if nothing was complete; false means the stream cannot be followed
// further, and receive closes it.
bool Connection::parse(std::vector<Message>* messages) {
    if (!authenticated_) {
        std::size_t end = incoming_.find("\r\n");
        // The OK line may arrive in pieces, so wait for its line end, but give up once 512 bytes
        // have come without one.
        if (end == std::string::npos) return incoming_.size() < 512;
        if (incoming_.compare(0, 3, "OK ") != 0) return false;  // REJECTED: nothing more will come
        incoming_.erase(0, end + 2);
        authenticated_ = true;
    }
    while (incoming_.size() >= 16) {
        bool big = incoming_[0] == 'B';
        if (!big && incoming_[0] != 'l') return false;
        std::uint32_t bodyLength = read32(incoming_, 4, big), fieldsLength = read32(incoming_, 12, big);
        if (bodyLength > largestMessage || fieldsLength > largestMessage) return false;
        // The body starts at the next multiple of 8 after the fields: with fieldsLength 61, (16 +
        // 61 + 7) / 8 * 8 is 80, and a 20-byte body makes a total of 100.
        std::size_t bodyStart = (16 + std::size_t(fieldsLength) + 7) / 8 * 8;
        std::size_t total = bodyStart + bodyLength;
        if (incoming_.size() < total) return true;
        Message message;
        message.type = static_cast<unsigned char>(incoming_[1]);
        message.bigEndian = big;
        // Header fields: (code, variant) structures, each on 8 bytes.
        std::size_t at = 16, end = 16 + fieldsLength;
        while (at < end) {
            // Aligning by index works because the message being read starts at index 0 of
            // incoming_; finished ones are erased from the front.
            at = (at + 7) / 8 * 8;
            if (at + 3 > end) break;
            unsigned code = static_cast<unsigned char>(incoming_[at]);
            std::size_t typeLength = static_cast<unsigned char>(incoming_[at + 1]);
            if (at + 2 + typeLength + 1 > end) return false;
            std::string type = incoming_.substr(at + 2, typeLength);
            at += 2 + typeLength + 1;
            std::string text;
            std::uint32_t number = 0;
            if (type == "s" || type == "o") {
                at = (at + 3) / 4 * 4;
                if (at + 4 > end) return false;
                std::uint32_t length = read32(incoming_, at, big);
                if (at + 4 + length + 1 > end) return false;
                text = incoming_.substr(at + 4, length);
                at += 4 + length + 1;
            } else if (type == "g") {
                std::size_t length = static_cast<unsigned char>(incoming_[at]);
                if (at + 1 + length + 1 > end) return false;
                text = incoming_.substr(at + 1, length);
                at += 1 + length + 1;
            } else if (type == "u") {
                at = (at + 3) / 4 * 4;
                if (at + 4 > end) return false;
                number = read32(incoming_, at, big);
                at += 4;
            } else {
                return false;  // no header field of another type exists
            }
            // Fields with other codes are still stepped over above, since the position of the next
            // field depends on their length.
            if (code == 2) message.interface = text;
            if (code == 3) message.member = text;
            if (code == 5) message.replySerial = number;
            if (code == 8) message.signature = text;
        }
        message.body = incoming_.substr(bodyStart, bodyLength);
        incoming_.erase(0, total);
        messages->push_back(std::move(message));
    }
    return true;
}

// Waits up to waitMs for a first message, then keeps reading without waiting until the socket is
// empty. True with no messages means the time ran out or a signal interrupted the wait. False
// means the connection is gone, though messages may still hold some parsed before that.
bool Connection::receive(std::vector<Message>* messages, int waitMs) {
    if (fd_ < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, messages->empty() ? remainingMs(deadline) : 0);
        if (ready <= 0) return ready == 0 || errno == EINTR;
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // Nothing to read after all: poll again with whatever time is left.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // A result of 0 means the bus closed its end. Setting fd_ to -1 makes later calls fail at
        // once and keeps the destructor from closing the descriptor twice.
        if (n <= 0) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        incoming_.append(buffer, std::size_t(n));
        if (!parse(messages) || incoming_.size() > largestMessage) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
    }
}

}  // namespace x11::bus
