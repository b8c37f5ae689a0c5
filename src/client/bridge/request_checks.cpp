#include "client/bridge/request_checks.h"

namespace client::bridge {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool isOwnReferer(std::string_view referer, std::string_view origin) {
  if (!referer.starts_with(origin)) return false;
  const std::string_view rest = referer.substr(origin.size());
  return rest.empty() || rest.front() == '/';
}

}  // namespace

bool comesFromOwnPage(const RequestSource& source, std::string_view authority, std::string_view origin) {
  if (!source.host || *source.host != authority) return false;
  if (source.origin && *source.origin != origin) return false;
  if (source.referer && !isOwnReferer(*source.referer, origin)) return false;
  return true;
}

std::optional<std::string_view> tokenFromSubprotocols(std::string_view header) {
  while (!header.empty()) {
    const auto comma = header.find(',');
    const std::string_view item = trimmed(header.substr(0, comma));
    if (item.starts_with(kTokenSubprotocolPrefix)) return item.substr(kTokenSubprotocolPrefix.size());
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

}  // namespace client::bridge
