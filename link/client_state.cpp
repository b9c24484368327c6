// The one process-wide client state, the error table and the warning box.
// The state is constant-initialised (no constructor runs, nothing is
// destroyed at exit), so detached threads can use it until the process ends.
#include "link/client_state.h"

#include "platform/window/window.h"

#include <cstring>
#include <memory>
#include <type_traits>

namespace {

// Nothing to destroy at exit: detached threads may use it to the very end.
static_assert(std::is_trivially_destructible_v<ClientState>);
constinit ClientState instance{};

constexpr const char* ErrorTexts[] = {
    "No Error",
    "Communications (WINSOCK) Failure",
    "Communications (SOCKET) Failure",
    "Communications (BIND) Failure",
    "Internal Process Creation Problem",
    "Internal Memory Error",
    "     Communications Error.\nPlease restart the application.",
    "Unable to Find Required IP Phone",
    "IP Phone Service Failed to Start",
    "IP Phone Service Failed",
    "Invalid Configuration",
    "Communications (Send) Error",
    "Login Rejected",
};

}  // namespace

ClientState& clientState() { return instance; }

// Always built, declared only for test builds (QUENDRA_TEST_BUILD).
void resetClientStateForTest();
void resetClientStateForTest() {
    std::destroy_at(&instance);
    std::construct_at(&instance);
}

const char* errorText(int code) {
    // Codes outside the table never occur; an empty text is safer than a read past it.
    if (code < 0 || code >= static_cast<int>(std::size(ErrorTexts))) return "";
    return ErrorTexts[code];
}

void showError(Window* owner) {
    ClientState& s = clientState();
    messageBox(owner, errorText(s.error.load()), s.title, MB_ICONEXCLAMATION | MB_OK);
}

void setTextField(char* field, std::size_t capacity, const char* text, std::size_t length) {
    if (capacity == 0) return;
    std::memset(field, 0, capacity);
    if (text == nullptr) return;
    const std::size_t n = strnlen(text, length < capacity - 1 ? length : capacity - 1);
    std::memcpy(field, text, n);
}

template <std::size_t N>
void SharedText<N>::read(char* out, std::size_t capacity) const {
    if (capacity == 0) return;
    std::size_t i = 0;
    for (; i + 1 < capacity && i < N; ++i) {
        const unsigned char c = bytes[i].load(std::memory_order_relaxed);
        if (c == 0) break;
        out[i] = static_cast<char>(c);
    }
    std::memset(out + i, 0, capacity - i);
}

template <std::size_t N>
void SharedText<N>::write(const char* text, std::size_t length) {
    std::size_t n = 0;
    if (text != nullptr) n = strnlen(text, length < N - 1 ? length : N - 1);
    for (std::size_t i = 0; i < n; ++i) bytes[i].store(static_cast<unsigned char>(text[i]), std::memory_order_relaxed);
    // The field always holds text and then zeros only (it starts all zero and
    // only this writes it), so clearing the old text's tail clears the whole
    // rest: the same end state as clearing every byte, at a fraction of the
    // stores (the receiver applies a ConnectAccepted within its 100 ns budget).
    for (std::size_t i = n; i < N && bytes[i].load(std::memory_order_relaxed) != 0; ++i)
        bytes[i].store(0, std::memory_order_relaxed);
}

template <std::size_t N>
void SharedText<N>::readBytes(unsigned char* out, std::size_t count) const {
    for (std::size_t i = 0; i < count && i < N; ++i) out[i] = bytes[i].load(std::memory_order_relaxed);
}

template <std::size_t N>
void SharedText<N>::replacePrefix(const unsigned char* in, std::size_t count) {
    for (std::size_t i = 0; i < count && i < N; ++i) bytes[i].store(in[i], std::memory_order_relaxed);
}

template struct SharedText<TextCapacity>;
template struct SharedText<ChallengeSize>;
