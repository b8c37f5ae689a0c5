#include "config/envelope.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "config/build_settings.h"

namespace config {
namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using Bytes = std::vector<std::uint8_t>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string opensslError() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "openssl error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

bool isBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Standard padded Base64; line breaks anywhere are skipped, anything else
// outside the alphabet or misplaced padding fails.
std::optional<Bytes> decodeBase64(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') compact.push_back(c);
  }
  if (compact.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (c == '=') {
      if (i + 2 < compact.size()) return std::nullopt;
      ++padding;
    } else if (padding > 0 || !isBase64Character(c)) {
      return std::nullopt;
    }
  }
  Bytes out(compact.size() / 4 * 3);
  if (compact.empty()) return out;
  int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                                static_cast<int>(compact.size()));
  if (decoded < 0) return std::nullopt;
  out.resize(static_cast<size_t>(decoded) - padding);
  return out;
}

std::string encodeBase64(const Bytes& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

CipherContext newContext() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

// Nonce | ciphertext | tag opened under `key`; nullopt when it does not open.
std::optional<std::string> openSealed(const Bytes& sealed, const EncryptionKey& key) {
  if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
  auto context = newContext();
  if (!context) return std::nullopt;
  const size_t cipherSize = sealed.size() - kNonceSize - kTagSize;
  const std::uint8_t* nonce = sealed.data();
  const std::uint8_t* ciphertext = nonce + kNonceSize;
  std::uint8_t tag[kTagSize];
  std::copy_n(ciphertext + cipherSize, kTagSize, tag);
  std::string plain(cipherSize, '\0');
  int length = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
            EVP_DecryptUpdate(context.get(), out, &length, ciphertext, static_cast<int>(cipherSize)) == 1 &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(context.get(), out + length, &length) == 1;
  if (!ok) return std::nullopt;
  return plain;
}

}  // namespace

EncryptionKey getEncryptionKey() {
  const char* fromEnvironment = std::getenv("DUNMERE_CONFIG_KEY");
  std::string_view passphrase =
      fromEnvironment && *fromEnvironment ? fromEnvironment : build::kDefaultConfigKey;
  EncryptionKey key{};
  SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), key.data());
  return key;
}

base::Result<std::string> encryptConfig(std::string_view plaintext) {
  const EncryptionKey key = getEncryptionKey();
  auto context = newContext();
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) {
    return base::fail("创建 GCM 失败: ", base::Error(opensslError()));
  }
  Bytes sealed(kNonceSize + plaintext.size() + kTagSize);
  if (RAND_bytes(sealed.data(), kNonceSize) != 1) {
    return base::fail("生成 nonce 失败: ", base::Error(opensslError()));
  }
  if (EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), sealed.data()) != 1) {
    return base::fail("创建加密器失败: ", base::Error(opensslError()));
  }
  int length = 0;
  std::uint8_t* out = sealed.data() + kNonceSize;
  bool ok = EVP_EncryptUpdate(context.get(), out, &length,
                              reinterpret_cast<const unsigned char*>(plaintext.data()),
                              static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(context.get(), out + length, &length) == 1 &&
            EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                out + plaintext.size()) == 1;
  if (!ok) return base::fail("创建 GCM 失败: ", base::Error(opensslError()));
  return encodeBase64(sealed);
}

base::Result<std::string> decryptConfig(std::string_view data) {
  auto sealed = decodeBase64(data);
  if (!sealed) return std::string(data);
  auto plain = openSealed(*sealed, getEncryptionKey());
  if (!plain) return std::string(data);
  return std::move(*plain);
}

bool isEncrypted(std::string_view data) {
  auto sealed = decodeBase64(data);
  return sealed && openSealed(*sealed, getEncryptionKey()).has_value();
}

}  // namespace config
