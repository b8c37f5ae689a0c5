#pragma once
// Where the sign-in page's captcha widgets come from (reCAPTCHA v2 and v3,
// also through www.recaptcha.net, and Cloudflare Turnstile), as the
// providers' guidance for a source-list Content-Security-Policy names them.
// The panel's guest configuration decides which one, if any, is shown.
// Beyond these, nothing from outside the page's own origin may run or be
// framed; the window keeps navigations of these frames inside them.

#include <array>
#include <string_view>

namespace client::bridge {

inline constexpr std::array<std::string_view, 4> kCaptchaScriptSources{
    "https://www.google.com/recaptcha/", "https://www.gstatic.com/recaptcha/",
    "https://www.recaptcha.net/recaptcha/", "https://challenges.cloudflare.com"};

// reCAPTCHA shows its challenge from recaptcha.google.com as well.
inline constexpr std::array<std::string_view, 4> kCaptchaFrameSources{
    "https://www.google.com/recaptcha/", "https://recaptcha.google.com/recaptcha/",
    "https://www.recaptcha.net/recaptcha/", "https://challenges.cloudflare.com"};

}  // namespace client::bridge
