#include "xboard/response_body.h"

namespace xboard {

base::Result<std::string> completeBody(const base::http::Response& response) {
  if (response.bodyError) return std::unexpected(*response.bodyError);
  return response.body;
}

std::string completeBodyOrEmpty(const base::http::Response& response) {
  return response.bodyError ? std::string() : response.body;
}

}  // namespace xboard
