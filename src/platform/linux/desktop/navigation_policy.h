#pragma once
// Where a navigation in the window goes. The window shows the client's own
// page; links elsewhere open in the user's browser. The page may frame a
// few outside sources (the sign-in page's captcha widgets): their frames
// navigate within themselves, but none of them ever becomes the window's
// page. WebKitGTK 4.1 does not say at the navigation whether a frame or the
// window navigates, only at the answer, so the choice is made in two steps.

#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop {

enum class NavigationChoice {
  Stay,           // load it where it was asked for
  OpenInBrowser,  // load nothing here; the user's browser opens it
};

// `uri` inside `origin` ("http://127.0.0.1:PORT"): the origin itself or a
// path, query or fragment of it.
bool sameOrigin(std::string_view uri, std::string_view origin);

// `uri` under a CSP-style source: "https://host/path/" takes the paths that
// start with it, "https://host" the whole host.
bool withinSource(std::string_view uri, std::string_view source);

// Before a navigation (any frame): the origin stays, and so does a frame
// source or an empty document (about:blank, about:srcdoc: they load
// nothing); anything else goes to the browser.
NavigationChoice choiceBeforeLoading(std::string_view uri, std::string_view origin,
                                     const std::vector<std::string>& frameSources);

// When the answer arrives: a window page from outside the origin goes to
// the browser; a frame's answer stays.
NavigationChoice choiceOnAnswer(std::string_view uri, std::string_view origin, bool windowPage);

}  // namespace platform::desktop
