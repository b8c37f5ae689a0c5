#include "config/envelope.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "config/build_settings.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;

std::string base64Of(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

class Envelope : public ::testing::Test {
  ScopedEnv noKey_{"DUNMERE_CONFIG_KEY", nullptr};
};

TEST_F(Envelope, SealOpensToSamePlaintextWithExpectedLength) {
  for (std::string plain : {std::string(), std::string("{\"email\":\"a\"}"), std::string(100000, 'x'),
                            std::string("\0\xff binary", 9)}) {
    auto sealed = config::encryptConfig(plain);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 4 * ((plain.size() + 28 + 2) / 3));
    EXPECT_EQ(sealed->find('\n'), std::string::npos);
    EXPECT_TRUE(config::isEncrypted(*sealed));
    EXPECT_EQ(config::decryptConfig(*sealed).value(), plain);
  }
}

TEST_F(Envelope, EmptyPlaintextSealsToFortyCharacters) {
  EXPECT_EQ(config::encryptConfig("").value().size(), 40u);
}

TEST_F(Envelope, SealingTwiceUsesFreshNonces) {
  auto first = config::encryptConfig("same").value();
  auto second = config::encryptConfig("same").value();
  EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
}

TEST_F(Envelope, ContentThatDoesNotOpenComesBackUnchanged) {
  const std::string tooShortForTag = base64Of(std::string(20, 'a'));  // 12..27 bytes
  const std::string shorterThanNonce = base64Of("short");
  const std::string badPadding = "QUJD=";
  const std::string cases[] = {"", "{\"email\":\"a\"}", tooShortForTag, shorterThanNonce, badPadding,
                               "not base64 at all!"};
  for (const auto& input : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(config::decryptConfig(input).value(), input);
    EXPECT_FALSE(config::isEncrypted(input));
  }
}

TEST_F(Envelope, TamperedCiphertextDoesNotOpen) {
  auto sealed = config::encryptConfig("secret settings").value();
  sealed[20] = sealed[20] == 'A' ? 'B' : 'A';
  EXPECT_EQ(config::decryptConfig(sealed).value(), sealed);
  EXPECT_FALSE(config::isEncrypted(sealed));
}

TEST_F(Envelope, LineBreaksInsideSealedTextAreSkipped) {
  auto sealed = config::encryptConfig("wrapped").value();
  std::string wrapped = sealed.substr(0, 10) + "\r\n" + sealed.substr(10) + "\n";
  EXPECT_EQ(config::decryptConfig(wrapped).value(), "wrapped");
  EXPECT_TRUE(config::isEncrypted(wrapped));
}

TEST_F(Envelope, EnvironmentPassphraseSelectsTheKey) {
  auto sealedWithDefault = config::encryptConfig("payload").value();
  {
    ScopedEnv other("DUNMERE_CONFIG_KEY", "another passphrase");
    EXPECT_EQ(config::decryptConfig(sealedWithDefault).value(), sealedWithDefault);
    EXPECT_FALSE(config::isEncrypted(sealedWithDefault));
    auto sealedWithOther = config::encryptConfig("payload").value();
    EXPECT_EQ(config::decryptConfig(sealedWithOther).value(), "payload");
  }
  {
    ScopedEnv empty("DUNMERE_CONFIG_KEY", "");  // set but empty counts as unset
    EXPECT_EQ(config::decryptConfig(sealedWithDefault).value(), "payload");
  }
}

TEST_F(Envelope, KeyIsSha256OfBuiltInPassphrase) {
  auto key = config::getEncryptionKey();
  unsigned char expected[32];
  const std::string passphrase = config::build::kDefaultConfigKey;
  EVP_Digest(passphrase.data(), passphrase.size(), expected, nullptr, EVP_sha256(), nullptr);
  EXPECT_TRUE(std::equal(key.begin(), key.end(), expected));
}

}  // namespace
