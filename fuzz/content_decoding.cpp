// gzip and Brotli bodies of configuration downloads: decoded, or an error,
// within the size bound, whatever the bytes. The first byte picks the
// decoder and whether a small bound applies.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "xboard/content_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  // A small bound reaches the "too large" path; the default one the rest.
  const std::size_t limit = (selector & 2) ? 4096 : std::size_t{1} << 20;
  if (selector & 1) {
    auto plain = xboard::readBrotli(body, limit);
    if (plain) FUZZ_CHECK(plain->size() <= limit, "a Brotli body stays within its bound");
    else FUZZ_CHECK(!plain.error().message().empty(), "a Brotli error says what went wrong");
    return 0;
  }
  if (auto opened = xboard::openGzip(body); !opened) return 0;
  auto plain = xboard::readGzip(body, limit);
  if (plain) FUZZ_CHECK(plain->size() <= limit, "a gzip body stays within its bound");
  else FUZZ_CHECK(!plain.error().message().empty(), "a gzip error says what went wrong");
  return 0;
}
