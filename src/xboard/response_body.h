#pragma once
// Bodies of panel answers whose reading may have failed part-way.

#include <string>

#include "base/error.h"
#include "base/http_client.h"

namespace xboard {

// The whole body, or the error that cut it short.
base::Result<std::string> completeBody(const base::http::Response& response);

// The whole body, or "" when reading it failed: error answers are reported
// by their status even when their body is lost.
std::string completeBodyOrEmpty(const base::http::Response& response);

}  // namespace xboard
