#include "client/bridge/bridge_token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

namespace client::bridge {

base::Result<BridgeToken> BridgeToken::generate() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return base::fail("bridge: the random source gave no token");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return BridgeToken(std::move(text));
}

bool BridgeToken::matches(std::string_view candidate) const {
  // The length is public (always 64), so only equal lengths are compared.
  if (candidate.size() != text_.size()) return false;
  return CRYPTO_memcmp(candidate.data(), text_.data(), text_.size()) == 0;
}

}  // namespace client::bridge
