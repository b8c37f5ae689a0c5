#include "mihomo/decimal_text.h"

#include <charconv>
#include <string>

namespace mihomo {

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  // The digits are parsed with their sign so that the most negative value fits.
  std::string signedDigits = negative ? "-" : "";
  signedDigits.append(text);
  std::int64_t value = 0;
  const char* end = signedDigits.data() + signedDigits.size();
  auto [stop, error] = std::from_chars(signedDigits.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace mihomo
