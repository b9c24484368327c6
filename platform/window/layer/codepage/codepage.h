// The ANSI code page the client's text is in, and conversion to and from the
// UTF-8 that X11 speaks. Converts once, at the edge of the window layer.
#pragma once

#include <string>

namespace x11 {

// Windows code page for a locale name such as "pl_PL.UTF-8" ("C" -> 1252).
int codePageForLocale(const char* locale);

// Selects the code page used by the conversions below (per process).
void selectCodePage(int codePage);
int currentCodePage();

// Typed and pasted text goes through utf8ToAnsi and latin1ToUtf8, so it may be
// a password: they size their result once (no outgrown copy is freed on the
// way), and their callers wipe what they return once it is used.

// Per character, no transliteration: a character the code page lacks is '?'.
std::string utf8ToAnsi(const char* utf8, int length);
// A byte the code page leaves unassigned becomes U+FFFD.
std::string ansiToUtf8(const char* ansi, int length);
// ISO 8859-1 (a STRING selection) to UTF-8.
std::string latin1ToUtf8(const std::string& latin1);

}  // namespace x11
