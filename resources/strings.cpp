// String table of the program, addressed by number.
#include "resources/resources.h"
#include "resources/version.h"

#include <cstring>

namespace {

struct StringEntry {
    int id;
    const char* text;
};

constexpr StringEntry stringTable[] = {
    {TitleStringId, ProgramName},
    {ClassNameStringId, "QuendraKMClientWindow"},
};

}  // namespace

int loadString(int id, char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    // Cleared before the search, so an unknown id leaves an empty string beside the answer 0.
    buffer[0] = '\0';
    for (const StringEntry& entry : stringTable) {
        if (entry.id != id) continue;
        std::size_t length = std::strlen(entry.text);
        // With capacity 8 the title is cut to its first 7 characters, "Quendra", and 7 is
        // answered; the last byte is kept for the terminator.
        if (length > static_cast<std::size_t>(capacity - 1)) length = static_cast<std::size_t>(capacity - 1);
        std::memcpy(buffer, entry.text, length);
        buffer[length] = '\0';
        return static_cast<int>(length);
    }
    return 0;
}
