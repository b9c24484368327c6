// SecureZeroMemory is a volatile store loop the compiler keeps, unlike a
// plain memset before free or return.
#include "platform/secure/secure.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

void secureWipe(void* buffer, std::size_t length) {
    if (buffer != nullptr && length > 0) SecureZeroMemory(buffer, length);
}
