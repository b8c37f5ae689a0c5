#pragma once
// URL pieces the HTTP client needs, parsed by libcurl's URL API. Internal.

#include <string>

#include "base/error.h"

namespace base::http::detail {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // without brackets; "" when the URL has none
  int port = 0;        // explicit, or the scheme's default (80/443)
};

// Syntax only, as Go's url.Parse: a URL without "scheme://" passes (sending
// it then fails on the scheme); control characters and unparsable URLs fail.
Result<void> checkUrlSyntax(const std::string& url);

// The parts of an absolute URL; "" scheme when it has none.
Result<UrlParts> parseUrl(const std::string& url);

// The URL for error texts: a password is shown as "***", as Go does.
std::string redactedUrl(const std::string& url);

}  // namespace base::http::detail
