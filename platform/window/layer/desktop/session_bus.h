// The session bus address as this program reads it: only its unix-socket
// entries. libdbus would run a program for some others ("autolaunch:",
// "unixexec:"), and no bus is ever started for us.
#pragma once

#include <string>

namespace session_bus {

// The unix: entries of a bus address, in its order, ';'-separated.
std::string unixEntries(const std::string& address);
// Those of them whose socket takes a connection now (path=, abstract= or
// runtime=yes); empty when none does.
std::string answeringUnixEntries(const std::string& address);

}  // namespace session_bus
