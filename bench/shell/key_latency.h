// The seat a key-to-datagram bench presses its keys on: the X server's (XTest)
// or a Wayland compositor's (a virtual keyboard). key_latency.cpp times each
// press to its datagram; the injector only focuses windows and moves the key.
#pragma once

#include <memory>

class KeyInjector {
public:
    virtual ~KeyInjector() = default;
    // Gives the keyboard to the client's window (0) or the floor's (1).
    virtual void focus(int which) = 0;
    // Left down, sent at once; up, and until the server has handled it.
    virtual void left(bool down) = 0;
    // How the floor is named in the figures ("Xlib floor").
    virtual const char* floorName() const = 0;
};

// Waits (30 s at most) for both windows, named as the injector knows them (X11:
// titles; Wayland: sway criteria); null, with the reason on stderr, when not.
std::unique_ptr<KeyInjector> openInjector(const char* client, const char* floor);
