// The one process-wide client state and the error table.
// The state is constant-initialised (no constructor runs, nothing is
// destroyed at exit), so detached threads can use it until the process ends.
#include "core/client_state.h"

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

void setTextField(char* field, std::size_t capacity, const char* text, std::size_t length) {
    if (capacity == 0) return;
    std::memset(field, 0, capacity);
    if (text == nullptr) return;
    const std::size_t n = strnlen(text, length < capacity - 1 ? length : capacity - 1);
    std::memcpy(field, text, n);
}

namespace {

// A word-sized snapshot of a SharedText, worked on as plain bytes.
template <std::size_t N>
struct TextBuffer {
    unsigned char bytes[SharedText<N>::WordCount * 8];
};

template <std::size_t N>
TextBuffer<N> loadWords(const SharedText<N>& text) {
    TextBuffer<N> buffer;
    for (std::size_t w = 0; w < SharedText<N>::WordCount; ++w) {
        const std::uint64_t v = text.words[w].load(std::memory_order_relaxed);
        std::memcpy(buffer.bytes + 8 * w, &v, 8);
    }
    return buffer;
}

// Only the receiver thread writes a SharedText, so a load-modify-store of the
// whole buffer loses nothing.
template <std::size_t N>
void storeWords(SharedText<N>& text, const TextBuffer<N>& buffer) {
    for (std::size_t w = 0; w < SharedText<N>::WordCount; ++w) {
        std::uint64_t v;
        std::memcpy(&v, buffer.bytes + 8 * w, 8);
        text.words[w].store(v, std::memory_order_relaxed);
    }
}

}  // namespace

template <std::size_t N>
void SharedText<N>::read(char* out, std::size_t capacity) const {
    if (capacity == 0) return;
    const TextBuffer<N> buffer = loadWords(*this);
    const std::size_t limit = capacity - 1 < N ? capacity - 1 : N;
    const std::size_t n = strnlen(reinterpret_cast<const char*>(buffer.bytes), limit);
    std::memcpy(out, buffer.bytes, n);
    std::memset(out + n, 0, capacity - n);
}

template <std::size_t N>
void SharedText<N>::write(const char* text, std::size_t length) {
    TextBuffer<N> buffer{};
    if (text != nullptr) std::memcpy(buffer.bytes, text, strnlen(text, length < N - 1 ? length : N - 1));
    storeWords(*this, buffer);
}

template <std::size_t N>
void SharedText<N>::readBytes(unsigned char* out, std::size_t count) const {
    const TextBuffer<N> buffer = loadWords(*this);
    std::memcpy(out, buffer.bytes, count < N ? count : N);
}

template <std::size_t N>
void SharedText<N>::replacePrefix(const unsigned char* in, std::size_t count) {
    TextBuffer<N> buffer = loadWords(*this);
    std::memcpy(buffer.bytes, in, count < N ? count : N);
    storeWords(*this, buffer);
}

template <std::size_t N>
unsigned char SharedText<N>::byteAt(std::size_t index) const {
    if (index >= N) return 0;
    const std::uint64_t v = words[index / 8].load(std::memory_order_relaxed);
    unsigned char bytes[8];
    std::memcpy(bytes, &v, 8);
    return bytes[index % 8];
}

template struct SharedText<TextCapacity>;
template struct SharedText<ChallengeSize>;
