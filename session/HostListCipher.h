#pragma once
// The host list file's envelope: the JSON text, zero-padded to whole 32-byte blocks,
// Rijndael-encrypted (32-byte block) in CBC mode with the key pair of HostListKey.h.
#include "session/HostListKey.h"

#include <cstdint>
#include <string>
#include <vector>

// The plaintext up to its first zero byte (the padding), or all of it when there is none.
// False with errorText on a bad key pair or a length that is not a whole number of blocks.
bool HostListFile_Decrypt(const std::vector<uint8_t>& cipher, const KYLHOSTLISTKEY& key,
                          std::string& plainText, std::string* errorText = nullptr);

// False with errorText on a bad key pair or a zero byte inside text (the reader would cut
// the text there).
bool HostListFile_Encrypt(const std::string& text, const KYLHOSTLISTKEY& key, std::vector<uint8_t>& cipher,
                          std::string* errorText = nullptr);
