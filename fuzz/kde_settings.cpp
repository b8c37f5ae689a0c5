// KDE's kioslaverc as text: any file is read without a crash, and setting
// the proxy entries gives a file that reads back the values that were set
// while every other group keeps its entries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/linux/kconfig_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kGroup = "Proxy Settings";
  (void)platform::readKConfigEntry(text, kGroup, "ProxyType");
  (void)platform::readKConfigEntry(text, "Other", "httpProxy");
  const auto otherBefore = platform::readKConfigEntry(text, "Other", "key");

  const platform::KConfigEntries entries = {
      {"ProxyType", "1"},
      {"httpProxy", "http://127.0.0.1 10081"},
      {"NoProxyFor", "localhost,127.0.0.1,[::1]"},
  };
  const std::string edited = platform::setKConfigEntries(text, kGroup, entries);
  for (const auto& [key, value] : entries) {
    const auto read = platform::readKConfigEntry(edited, kGroup, key);
    if (read != value) std::fprintf(stderr, "edited:\n%s\n", edited.c_str());
    FUZZ_CHECK(read == value, "a set entry reads back");
  }
  FUZZ_CHECK(platform::readKConfigEntry(edited, "Other", "key") == otherBefore, "other groups are kept");
  return 0;
}
