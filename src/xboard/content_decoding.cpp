#include "xboard/content_decoding.h"

#include <brotli/decode.h>
#include <fmt/format.h>
#include <zlib.h>

#include <memory>

namespace xboard {
namespace {

constexpr std::size_t kGzipHeaderBytes = 10;
constexpr std::size_t kStep = 64 * 1024;

base::Error tooLarge(std::size_t limit) {
  return base::Error(fmt::format("decoded body too large (limit {} bytes)", limit));
}

base::Error zlibError(const z_stream& stream) {
  const std::string_view message = stream.msg ? stream.msg : "";
  if (message == "incorrect data check" || message == "incorrect length check") {
    return base::Error("gzip: invalid checksum");
  }
  if (message == "incorrect header check" || message == "unknown compression method") {
    return base::Error("gzip: invalid header");
  }
  return base::Error(fmt::format("flate: corrupt input before offset {}", stream.total_in));
}

// Inflates one gzip member starting at `input`; gives the bytes it used.
base::Result<std::size_t> inflateMember(std::string_view input, std::string& out, std::size_t limit) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return base::fail("gzip: cannot start the decoder");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  for (;;) {
    const std::size_t used = out.size();
    const std::size_t room = std::min(kStep, limit - used + 1);
    out.resize(used + room);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream, Z_NO_FLUSH);
    out.resize(used + room - stream.avail_out);
    if (out.size() > limit) return std::unexpected(tooLarge(limit));
    if (status == Z_STREAM_END) return input.size() - stream.avail_in;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) return base::fail("unexpected EOF");
    if (status != Z_OK && status != Z_BUF_ERROR) return std::unexpected(zlibError(stream));
  }
}

std::string brotliErrorName(BrotliDecoderErrorCode code) {
  std::string name = BrotliDecoderErrorString(code);
  for (std::string_view prefix : {"_ERROR_FORMAT_", "_ERROR_"}) {
    if (name.starts_with(prefix)) return name.substr(prefix.size());
  }
  return name;
}

}  // namespace

base::Result<void> openGzip(std::string_view body) {
  if (body.empty()) return base::fail("EOF");
  if (body.size() < kGzipHeaderBytes) return base::fail("unexpected EOF");
  if (static_cast<unsigned char>(body[0]) != 0x1f || static_cast<unsigned char>(body[1]) != 0x8b || body[2] != 8) {
    return base::fail("gzip: invalid header");
  }
  return {};
}

// Concatenated members are read one after the other, as Go's reader does.
base::Result<std::string> readGzip(std::string_view body, std::size_t limit) {
  std::string out;
  while (!body.empty()) {
    if (auto opened = openGzip(body); !opened) {
      // After the first member only a valid header may follow.
      return std::unexpected(out.empty() ? opened.error() : base::Error("gzip: invalid header"));
    }
    auto used = inflateMember(body, out, limit);
    if (!used) return std::unexpected(used.error());
    body.remove_prefix(*used);
  }
  return out;
}

base::Result<std::string> readBrotli(std::string_view body, std::size_t limit) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return base::fail("brotli: cannot start the decoder");
  std::string out;
  std::size_t availableIn = body.size();
  const auto* nextIn = reinterpret_cast<const uint8_t*>(body.data());
  for (;;) {
    std::size_t availableOut = 0;
    const auto status =
        BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn, &availableOut, nullptr, nullptr);
    std::size_t size = 0;
    const uint8_t* produced = BrotliDecoderTakeOutput(state.get(), &size);
    if (out.size() + size > limit) return std::unexpected(tooLarge(limit));
    out.append(reinterpret_cast<const char*>(produced), size);
    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (availableIn > 0) return base::fail("brotli: excessive input");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return base::fail("unexpected EOF");
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
      case BROTLI_DECODER_RESULT_ERROR:
        return base::fail("brotli: " + brotliErrorName(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

}  // namespace xboard
