// explicit_bzero survives dead-store elimination, which a plain memset before
// free or return does not.
#include "platform/secure/secure.h"

#include <string.h>

void secureWipe(void* buffer, std::size_t length) {
    if (buffer != nullptr && length > 0) explicit_bzero(buffer, length);
}
