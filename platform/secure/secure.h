// Wiping secrets: a store the compiler may not remove, for buffers that held
// the password or values derived from it.
#pragma once

#include <cstddef>

void secureWipe(void* buffer, std::size_t length);
