#pragma once
// Encoders for test servers that answer with Content-Encoding gzip or br.
#include <string>
#include <string_view>

namespace testing_support {

std::string gzipCompress(std::string_view data);
std::string brotliCompress(std::string_view data);

}  // namespace testing_support
