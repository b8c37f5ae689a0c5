#pragma once
// The core manager's names for the sealed-file envelope; the settings module's
// implementation serves both, so the two can never drift apart.

#include <string>
#include <string_view>

#include "base/error.h"
#include "config/envelope.h"

namespace mihomo {

inline config::EncryptionKey getEncryptionKey() { return config::getEncryptionKey(); }

inline base::Result<std::string> EncryptConfig(std::string_view plaintext) { return config::encryptConfig(plaintext); }

// Content that is not an envelope opening under the current key comes back unchanged.
inline base::Result<std::string> DecryptConfig(std::string_view data) { return config::decryptConfig(data); }

}  // namespace mihomo
