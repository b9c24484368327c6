#include "tests/shell/shell_test_support.h"

#include "platform/clock/virtual/virtual_clock.h"

#include <cstring>

namespace {

std::vector<std::uint8_t> reply(bool sharing, int type, const std::vector<std::uint8_t>& payload = {}) {
    std::vector<std::uint8_t> b(12 + payload.size(), 0);
    b[1] = sharing ? 20 : 5;
    b[3] = sharing ? 21 : 6;
    b[7] = static_cast<std::uint8_t>(payload.size());
    b[9] = static_cast<std::uint8_t>(type);
    for (std::size_t i = 0; i < payload.size(); ++i) b[12 + i] = payload[i];
    return b;
}

}  // namespace

void answerAsPhone(const ScriptedPhone& phone) {
    scriptedNetSetResponder([phone](const SentDatagram& sent) {
        const std::uint64_t now = virtualNow();
        const int family = static_cast<int>(be16(sent.bytes, 0));
        const int type = static_cast<int>(be16(sent.bytes, 8));
        auto answer = [&](const std::vector<std::uint8_t>& bytes) {
            scriptedNetInject(bytes.data(), bytes.size(), phone.address, now);
        };
        if (family == 5 && type == 4) {
            answer(reply(false, 5));
        } else if (family == 5 && type == 3) {
            answer(reply(false, 1, {std::uint8_t(phone.sharingPort >> 8), std::uint8_t(phone.sharingPort)}));
        } else if (family == 20 && type == 2) {
            std::vector<std::uint8_t> accepted = {0, phone.flags, std::uint8_t(phone.width >> 8),
                                                  std::uint8_t(phone.width), std::uint8_t(phone.height >> 8),
                                                  std::uint8_t(phone.height)};
            accepted.insert(accepted.end(), phone.name, phone.name + std::strlen(phone.name) + 1);
            answer(reply(true, 3, accepted));
            const char* challenge = "0123456789abcdef0123456789abcdef";
            answer(reply(true, 4, std::vector<std::uint8_t>(challenge, challenge + 33)));
        } else if (family == 20 && type == 5) {
            answer(reply(true, 6));
        }
    });
}
