// The support trace's sink: where its lines go when the user asks for them
// with QUENDRA_TRACE. The lines themselves are made in link/trace.cpp.
#pragma once

#include <cstddef>

// Reads QUENDRA_TRACE once: unset, empty or "0" is off (false); "1" writes
// to standard error; any other value names a file the lines are appended to
// (created for the user alone). False too when that file cannot be opened.
bool traceOpen();

// One whole line (its newline included) in one write, so that the lines of
// two threads never interleave. Callable from any thread.
void traceWrite(const char* line, std::size_t length);
