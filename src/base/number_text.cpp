#include "base/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace base {

void appendInt(std::string& out, std::int64_t number) {
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, end);
}

void appendFloat(std::string& out, double number) {
  if (std::isnan(number)) {
    out += ".nan";
    return;
  }
  if (std::isinf(number)) {
    out += number > 0 ? ".inf" : "-.inf";
    return;
  }
  char buffer[40];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.find('.') != std::string_view::npos) {
    out += text;
    return;
  }
  std::size_t exponent = text.find('e');
  if (exponent == std::string_view::npos) {
    out += text;
    out += ".0";
    return;
  }
  out += text.substr(0, exponent);
  out += ".0";
  out += text.substr(exponent);
}

}  // namespace base
