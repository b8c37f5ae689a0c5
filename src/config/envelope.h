#pragma once
// The sealed-file envelope: AES-256-GCM over the whole content, stored as one
// line of standard Base64 (12-byte nonce | ciphertext | 16-byte tag).
// Opening is lenient: anything that does not open under the current key comes
// back unchanged, so plain files still read and the caller's parser decides.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace config {

using EncryptionKey = std::array<std::uint8_t, 32>;

// SHA-256 of DUNMERE_CONFIG_KEY when set and non-empty, else of the built-in
// default passphrase. Read anew on every call.
EncryptionKey getEncryptionKey();

base::Result<std::string> encryptConfig(std::string_view plaintext);
base::Result<std::string> decryptConfig(std::string_view data);
bool isEncrypted(std::string_view data);

}  // namespace config
