#pragma once
// The secret that proves a caller is the page this client handed its URL to:
// 32 random bytes, new at every start, written as 64 lower-case hex digits.
// Never log it.

#include <string>
#include <string_view>

#include "base/error.h"

namespace client::bridge {

class BridgeToken {
 public:
  // Draws the bytes from OpenSSL's random source.
  static base::Result<BridgeToken> generate();

  const std::string& text() const { return text_; }
  // Constant-time comparison, so timing tells an attacker nothing about how
  // much of a guess was right.
  bool matches(std::string_view candidate) const;

 private:
  explicit BridgeToken(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace client::bridge
