#pragma once
// For the tools that send the client's search or send to any address but loopback (the link
// driver, the probe client, the hostile sender): they run only inside a network namespace made
// with `ip netns add`, which binds it under /run/netns, so that a slip of the hand cannot send
// from the machine's own namespace onto a real network. A namespace of `unshare --net` is bound
// nowhere, so it is refused too; the programs isolated that way (the benches, the client in the
// package test) send to loopback only, or are the client itself, and carry no guard.

// True when this process's network namespace is one of those under /run/netns.
bool inNamedTestNamespace();

// False, with PROGRAM's refusal on stderr, outside such a namespace.
bool requireNamedTestNamespace(const char* program);
