// The four-phase handshake with the phone: discovery, service start, sharing
// connect, login. Start with connectToPhone.
#pragma once

// On failure clientState().error holds the reason.
bool connectToPhone();
bool runDiscovery();
bool runServiceStart();
bool runSharingConnect();
bool runLogin();
