// The clipboard through wl_data_device: text/plain;charset=utf-8, as X11's
// UTF8_STRING. A paste waits (bounded) for the owner's bytes on a pipe.

#include "platform/window/layer/wayland/wayland.h"
#include "platform/window/layer/codepage/codepage.h"
#include "platform/secure/secure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace wl {
namespace {

// Moves text between the program and the desktop's clipboard, with all state kept in the
// Connection. For a copy, setClipboardText keeps the UTF-8 text and announces a source, and
// sourceSend writes that text out whenever a paste asks for it. For a paste, the device's events
// first record the current offer and whether it has text, then getClipboardText reads it through a
// pipe, or takes the kept text directly while the source is still ours. Both do nothing until
// openClipboard has obtained a data device.
constexpr const char* textType = "text/plain;charset=utf-8";

// Overwrites before clearing, because clear() only resets the length and would leave the
// characters in the buffer.
void wipe(std::string& text) {
    secureWipe(text.data(), text.size());
    text.clear();
}

// Runs once per type the owner offers. Only an exact match counts: an offer of plain "text/plain"
// leaves the flag false, and getClipboardText then answers false.
void offerType(void*, wl_data_offer* offer, const char* type) {
    Connection& t = connection();
    if (offer == t.newestOffer && std::strcmp(type, textType) == 0) t.newestOfferHasText = true;
}
void offerSourceActions(void*, wl_data_offer*, std::uint32_t) {}
void offerAction(void*, wl_data_offer*, std::uint32_t) {}
const wl_data_offer_listener offerListener = {offerType, offerSourceActions, offerAction};

void dataOffer(void*, wl_data_device*, wl_data_offer* offer) {
    Connection& t = connection();
    // Only a selection keeps its offer; one that never becomes it (a drag) goes at the next.
    if (t.newestOffer && t.newestOffer != t.selection) wl_data_offer_destroy(t.newestOffer);
    t.newestOffer = offer;
    // The type events follow this one, so the flag starts false for each offer and offerType
    // raises it.
    t.newestOfferHasText = false;
    wl_data_offer_add_listener(offer, &offerListener, nullptr);
}
void dataEnter(void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer*) {}
void dataLeave(void*, wl_data_device*) {}
void dataMotion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void dataDrop(void*, wl_data_device*) {}
// A null offer means the clipboard is now empty. The offer moves from newestOffer to selection, so
// that dataOffer and closeClipboard do not destroy it a second time.
void dataSelection(void*, wl_data_device*, wl_data_offer* offer) {
    Connection& t = connection();
    if (t.selection && t.selection != offer) wl_data_offer_destroy(t.selection);
    t.selection = offer;
    t.selectionHasText = offer && offer == t.newestOffer && t.newestOfferHasText;
    if (offer == t.newestOffer) t.newestOffer = nullptr;
}
const wl_data_device_listener dataDeviceListener = {dataOffer, dataEnter, dataLeave, dataMotion, dataDrop,
                                                    dataSelection};

void sourceTarget(void*, wl_data_source*, const char*) {}
// The requested type is ignored, since both announced types carry the same UTF-8 bytes. The
// descriptor is ours to close, and closing it tells the reader that the text is complete.
void sourceSend(void*, wl_data_source*, const char*, std::int32_t fd) {
    Connection& t = connection();
    // Blocking, so that a large text goes whole; the reader is waiting for it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const char* data = t.sourceText.data();
    std::size_t left = t.sourceText.size();
    while (left > 0) {
        ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= std::size_t(n);
    }
    ::close(fd);
}
void sourceCancelled(void*, wl_data_source* source) {
    Connection& t = connection();
    // Clearing t.source makes getClipboardText turn to the new owner's offer instead of the kept
    // text.
    if (t.source == source) {
        t.source = nullptr;
        wipe(t.sourceText);
    }
    wl_data_source_destroy(source);
}
void sourceDropPerformed(void*, wl_data_source*) {}
void sourceFinished(void*, wl_data_source*) {}
void sourceAction(void*, wl_data_source*, std::uint32_t) {}
const wl_data_source_listener sourceListener = {sourceTarget,        sourceSend,     sourceCancelled,
                                                sourceDropPerformed, sourceFinished, sourceAction};

}  // namespace

void openClipboard(Connection& t) {
    if (!t.dataDeviceManager || !t.seat) return;
    t.dataDevice = wl_data_device_manager_get_data_device(t.dataDeviceManager, t.seat);
    wl_data_device_add_listener(t.dataDevice, &dataDeviceListener, nullptr);
}

void closeClipboard(Connection& t) {
    if (t.source) wl_data_source_destroy(t.source);
    wipe(t.sourceText);
    if (t.newestOffer && t.newestOffer != t.selection) wl_data_offer_destroy(t.newestOffer);
    if (t.selection) wl_data_offer_destroy(t.selection);
    if (t.dataDevice) wl_data_device_release(t.dataDevice);
    t.source = nullptr;
    t.selection = t.newestOffer = nullptr;
    t.dataDevice = nullptr;
}

}  // namespace wl

namespace driver::onWayland {

using namespace wl;

void setClipboardText(const std::string& ansiText) {
    Connection& t = connection();
    if (!t.display || !t.dataDevice) return;
    if (t.source) wl_data_source_destroy(t.source);
    wipe(t.sourceText);
    t.sourceText = x11::ansiToUtf8(ansiText.data(), static_cast<int>(ansiText.size()));
    t.source = wl_data_device_manager_create_data_source(t.dataDeviceManager);
    wl_data_source_add_listener(t.source, &sourceListener, nullptr);
    wl_data_source_offer(t.source, textType);
    wl_data_source_offer(t.source, "UTF8_STRING");
    // The compositor ties a selection to a recent input event, which the serial identifies.
    wl_data_device_set_selection(t.dataDevice, t.source, t.lastSerial);
    wl_display_flush(t.display);
}

bool getClipboardText(std::string* ansiText) {
    Connection& t = connection();
    ansiText->clear();
    if (!t.display || !t.dataDevice) return false;
    // Dispatching here may run dataSelection or sourceCancelled, so t.source and t.selection are
    // read only afterwards.
    wl_display_roundtrip(t.display);  // the newest selection first
    std::string utf8;
    if (t.source) {
        // Ours: the compositor would ask this very thread for it.
        utf8 = t.sourceText;
    } else {
        if (!t.selection || !t.selectionHasText) return false;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        // libwayland sends a duplicate of the write end. Ours is closed at once, or read() would
        // never report the end of the text.
        wl_data_offer_receive(t.selection, textType, fds[1]);
        ::close(fds[1]);
        wl_display_flush(t.display);
        // Bounded: an owner that never writes must not hang the paste.
        constexpr int waitLimit = 2000, step = 50;
        char buffer[4096];
        // Only silent steps count: 40 empty polls of 50 ms end the wait, while a long transfer
        // that keeps delivering is not cut off.
        for (int waited = 0; waited < waitLimit;) {
            pollfd ready{fds[0], POLLIN, 0};
            int r = poll(&ready, 1, step);
            if (r == 0) {
                waited += step;
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            ssize_t n = r > 0 ? read(fds[0], buffer, sizeof buffer) : -1;
            if (n <= 0) break;
            // Pasted text may be a password: an outgrown copy is wiped, not left in freed memory.
            if (utf8.size() + std::size_t(n) > utf8.capacity()) {
                std::string larger;
                // Doubling keeps the copies few, and append() then never reallocates by itself.
                // With full 4096-byte reads the reserve is 8192 at the first, nothing at the
                // second, 24576 at the third.
                larger.reserve(2 * (utf8.size() + std::size_t(n)));
                larger = utf8;
                wipe(utf8);
                utf8.swap(larger);
            }
            utf8.append(buffer, std::size_t(n));
        }
        secureWipe(buffer, sizeof buffer);
        ::close(fds[0]);
    }
    *ansiText = x11::utf8ToAnsi(utf8.data(), static_cast<int>(utf8.size()));
    wipe(utf8);
    return true;
}

}  // namespace driver::onWayland
