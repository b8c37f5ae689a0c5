#pragma once
// Decoding of configuration bodies by their Content-Encoding. The panel
// client asks for gzip, deflate and br itself and decodes gzip and br here;
// the decoded size is bounded so that a compression bomb is an error, not
// an exhausted machine.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace xboard {

inline constexpr std::size_t kMaxDecodedBodyBytes = std::size_t{64} << 20;

// Opening checks the gzip header: an empty body fails with "EOF", a short
// one with "unexpected EOF", a wrong one with "gzip: invalid header".
base::Result<void> openGzip(std::string_view body);

// The whole decoded body. Failures while reading read like Go's readers:
// "unexpected EOF", "gzip: invalid checksum", "flate: corrupt input",
// "gzip: invalid header" for trailing garbage, "brotli: ...", and
// "decoded body too large (limit N bytes)".
base::Result<std::string> readGzip(std::string_view body, std::size_t limit = kMaxDecodedBodyBytes);
base::Result<std::string> readBrotli(std::string_view body, std::size_t limit = kMaxDecodedBodyBytes);

}  // namespace xboard
