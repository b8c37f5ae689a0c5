#include "rules/duration_text.h"

#include <fmt/format.h>

#include <cstdint>

namespace rules {
namespace {

// `whole` followed by up to `digits` fraction digits of `fraction`, trailing zeros dropped.
std::string decimal(std::uint64_t whole, std::uint64_t fraction, int digits) {
  std::string text = std::to_string(whole);
  if (fraction == 0) return text;
  std::string decimals = fmt::format("{:0{}}", fraction, digits);
  while (decimals.back() == '0') decimals.pop_back();
  return text + "." + decimals;
}

std::string positiveText(std::uint64_t ns) {
  constexpr std::uint64_t kMicro = 1'000, kMilli = 1'000'000, kSecond = 1'000'000'000;
  if (ns < kMicro) return std::to_string(ns) + "ns";
  if (ns < kMilli) return decimal(ns / kMicro, ns % kMicro, 3) + "µs";
  if (ns < kSecond) return decimal(ns / kMilli, ns % kMilli, 6) + "ms";
  std::uint64_t totalSeconds = ns / kSecond;
  std::string seconds = decimal(totalSeconds % 60, ns % kSecond, 9) + "s";
  std::uint64_t totalMinutes = totalSeconds / 60;
  if (totalMinutes == 0) return seconds;
  std::string minutes = std::to_string(totalMinutes % 60) + "m" + seconds;
  std::uint64_t hours = totalMinutes / 60;
  return hours == 0 ? minutes : std::to_string(hours) + "h" + minutes;
}

}  // namespace

std::string durationText(std::chrono::nanoseconds elapsed) {
  std::int64_t count = elapsed.count();
  if (count == 0) return "0s";
  if (count > 0) return positiveText(static_cast<std::uint64_t>(count));
  return "-" + positiveText(0 - static_cast<std::uint64_t>(count));
}

}  // namespace rules
