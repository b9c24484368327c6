#include "tests/shell/shell_test_support.h"

#include "platform/clock/virtual/virtual_clock.h"
#include "tests/lib/phone_replies.h"

void answerAsPhone(const ScriptedPhone& phone) {
    // The client sits on the phone's /24, as the answer to its search needs.
    scriptedNetSetInterfaces({{ScriptedInterfaceIndex, (phone.address & 0xFFFFFF00u) | 1, 0xFFFFFF00u, 0, true, false,
                               false}});
    scriptedNetSetResponder([phone](const SentDatagram& sent) {
        const std::uint64_t now = virtualNow();
        const int family = static_cast<int>(be16(sent.bytes, 0));
        const int type = static_cast<int>(be16(sent.bytes, 8));
        auto answer = [&](const Bytes& bytes) { scriptedNetInject(bytes.data(), bytes.size(), phone.address, now); };
        if (family == 5 && type == 4) {
            answer(reply(Family::Control, 5));
        } else if (family == 5 && type == 3) {
            answer(reply(Family::Control, 1, {std::uint8_t(phone.sharingPort >> 8), std::uint8_t(phone.sharingPort)}));
        } else if (family == 20 && type == 2 && phone.answersConnect) {
            answer(reply(Family::Sharing, 3, connectAcceptedPayload(phone.flags, phone.width, phone.height, phone.name)));
            answer(reply(Family::Sharing, 4, textBytes("0123456789abcdef0123456789abcdef")));
        } else if (family == 20 && type == 5) {
            answer(reply(Family::Sharing, phone.acceptsLogin ? 6 : 7));
        }
    });
}
