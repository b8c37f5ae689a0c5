#include "platform/linux/desktop/navigation_policy.h"

#include <algorithm>

namespace platform::desktop {
namespace {

// What may follow a prefix that ends in the middle of a URL's authority.
bool endsAuthority(std::string_view uri, std::size_t at) {
  return uri.size() == at || uri[at] == '/' || uri[at] == '#' || uri[at] == '?';
}

bool isEmptyDocument(std::string_view uri) {
  for (std::string_view empty : {"about:blank", "about:srcdoc"}) {
    if (uri.starts_with(empty) && (uri.size() == empty.size() || uri[empty.size()] == '#' || uri[empty.size()] == '?')) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool sameOrigin(std::string_view uri, std::string_view origin) {
  return !origin.empty() && uri.starts_with(origin) && endsAuthority(uri, origin.size());
}

bool withinSource(std::string_view uri, std::string_view source) {
  if (source.empty() || !uri.starts_with(source)) return false;
  if (source.ends_with('/')) return true;  // a path prefix
  const std::size_t scheme = source.find("://");
  const bool hostOnly = scheme != std::string_view::npos && source.find('/', scheme + 3) == std::string_view::npos;
  return hostOnly ? endsAuthority(uri, source.size()) : uri.size() == source.size();
}

NavigationChoice choiceBeforeLoading(std::string_view uri, std::string_view origin,
                                     const std::vector<std::string>& frameSources) {
  if (sameOrigin(uri, origin) || isEmptyDocument(uri)) return NavigationChoice::Stay;
  const bool framed = std::ranges::any_of(frameSources, [uri](const std::string& source) {
    return withinSource(uri, source);
  });
  return framed ? NavigationChoice::Stay : NavigationChoice::OpenInBrowser;
}

NavigationChoice choiceOnAnswer(std::string_view uri, std::string_view origin, bool windowPage) {
  if (!windowPage || sameOrigin(uri, origin)) return NavigationChoice::Stay;
  return NavigationChoice::OpenInBrowser;
}

}  // namespace platform::desktop
