// The configuration kept between runs: the four identifier values of
// ClientConfig, one file each (see platform/store). Start with loadConfig.
#pragma once

// Fills e164, mac, ipText and searchMethod. False when the key or any value
// is missing or a value too long; then all four fields are empty.
bool loadConfig();
// Writes the four values in order, stopping at the first failure.
bool storeConfig();

// The warning box's text when storeConfig fails (no ErrorCode names this case).
extern const char* const StoreFailedText;
