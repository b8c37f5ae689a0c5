// Where the window's navigations go: its own page stays, the captcha
// widgets' frames navigate within themselves, everything else opens in the
// user's browser, and no outside page ever becomes the window's page.

#include "platform/linux/desktop/navigation_policy.h"

#include <gtest/gtest.h>

namespace {

using platform::desktop::choiceBeforeLoading;
using platform::desktop::choiceOnAnswer;
using platform::desktop::NavigationChoice;

const std::string kOrigin = "http://127.0.0.1:41234";
const std::vector<std::string> kFrameSources{"https://www.google.com/recaptcha/",
                                             "https://recaptcha.google.com/recaptcha/",
                                             "https://www.recaptcha.net/recaptcha/", "https://challenges.cloudflare.com"};

TEST(NavigationPolicy, BeforeLoadingOnlyTheOriginFrameSourcesAndEmptyDocumentsStay) {
  struct Case {
    const char* uri;
    NavigationChoice choice;
  };
  constexpr auto Stay = NavigationChoice::Stay;
  constexpr auto Browser = NavigationChoice::OpenInBrowser;
  const Case cases[] = {
      {"http://127.0.0.1:41234", Stay},
      {"http://127.0.0.1:41234/#token=ab", Stay},
      {"http://127.0.0.1:41234/vpn?x=1", Stay},
      {"http://127.0.0.1:412345/", Browser},
      {"http://127.0.0.1:4123/", Browser},
      {"http://127.0.0.1:41234@evil.example/", Browser},
      {"https://www.google.com/recaptcha/api2/anchor?k=site", Stay},
      {"https://www.google.com/recaptcha/api2/bframe?hl=en", Stay},
      {"https://recaptcha.google.com/recaptcha/api2/bframe", Stay},
      {"https://www.recaptcha.net/recaptcha/api2/anchor", Stay},
      {"https://challenges.cloudflare.com/cdn-cgi/challenge-platform/h/b/turnstile/if/ov2", Stay},
      {"https://challenges.cloudflare.com", Stay},
      {"about:blank", Stay},
      {"about:srcdoc", Stay},
      {"https://www.google.com/", Browser},
      {"https://www.google.com/recaptchaX/", Browser},
      {"https://www.google.com/search?q=recaptcha", Browser},
      {"http://www.google.com/recaptcha/api2/anchor", Browser},
      {"https://www.google.com.evil.example/recaptcha/", Browser},
      {"https://challenges.cloudflare.com.evil.example/", Browser},
      {"https://challenges.cloudflare.com:8443/", Browser},
      {"https://www.gstatic.com/recaptcha/releases/x/recaptcha__en.js", Browser},  // a script source, not a frame's
      {"https://panel.example/knowledge", Browser},
      {"about:blankish", Browser},
      {"", Browser},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choiceBeforeLoading(c.uri, kOrigin, kFrameSources), c.choice) << c.uri;
  }
  EXPECT_EQ(choiceBeforeLoading("https://www.google.com/recaptcha/api2/anchor", kOrigin, {}), Browser)
      << "without frame sources only the origin stays";
}

TEST(NavigationPolicy, OnAnswerAnOutsidePageNeverBecomesTheWindowsPage) {
  struct Case {
    const char* uri;
    bool windowPage;
    NavigationChoice choice;
  };
  const Case cases[] = {
      {"http://127.0.0.1:41234/", true, NavigationChoice::Stay},
      {"https://www.google.com/recaptcha/api2/anchor", false, NavigationChoice::Stay},
      {"https://challenges.cloudflare.com/cdn-cgi/x", false, NavigationChoice::Stay},
      {"https://www.google.com/recaptcha/api2/anchor", true, NavigationChoice::OpenInBrowser},
      {"https://challenges.cloudflare.com/", true, NavigationChoice::OpenInBrowser},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choiceOnAnswer(c.uri, kOrigin, c.windowPage), c.choice) << c.uri << (c.windowPage ? " (window)" : "");
  }
}

}  // namespace
