// fontconfig's configuration and font list, read on a thread of their own
// from when the first display opens. Reading them is most of a dialog's start
// (some 3 ms of XML and cache files): done alongside the connection's round
// trips and the window's creation, not before the first font. Either
// driver's text waits for it before its first fontconfig call: two threads
// reading them at once would each read them in full.
#pragma once

namespace font_setup {

// Starts the reading, once per process; returns at once.
void start();
// Until the reading is done; at once when none was started.
void await();

}  // namespace font_setup
