/*
 * Grants thread use once per process, while no virtual threads live.
 */
#include "tests/link/link_test_support.h"

bool claimProcessForThreads() {
    static bool claimed = false;
    if (claimed || virtualLiveThreads() != 0) return false;
    claimed = true;
    return true;
}
