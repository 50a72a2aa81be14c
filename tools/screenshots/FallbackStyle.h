#pragma once
// A small style folder the screenshot tool writes for itself when the shipped one has not been
// built: Skin.ini, the message dialog's close strip, the menu images and the loader.
#include <string>

// Writes the style into folder (which must exist, ending in "/"); false when a file cannot be
// written.
bool WriteFallbackStyle(const std::string& folder);
