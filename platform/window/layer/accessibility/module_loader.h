// Finding and opening the screen-reader module (quendra-accessibility.so),
// for any display driver: only where the program was installed, or beside it.
#pragma once

namespace accessible {

// dlopen's handle, or null (a line on stderr says why it was not loaded).
void* loadModule();

}  // namespace accessible
