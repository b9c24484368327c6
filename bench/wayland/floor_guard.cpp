// The namespace guard (C++) for the C floor that sends datagrams.
#include "tools/netns_guard/netns_guard.h"

extern "C" int bench_require_test_namespace(const char* program) { return requireNamedTestNamespace(program); }
