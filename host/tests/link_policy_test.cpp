#include <gtest/gtest.h>

#include "link_policy.h"

namespace torvel {
namespace {

// The release configuration: the website on https under its www name.
const LinkPolicyConfig kConfig = link_policy_for_website("https://www.veridane.example");

TEST(LinkPolicy, WebsiteConfigurationTakesTheBareHost) {
  EXPECT_EQ(kConfig.website_host, "veridane.example");
  EXPECT_EQ(kConfig.website_scheme, "https");
  EXPECT_EQ(link_policy_for_website("https://veridane.example").website_host, "veridane.example");
}

TEST(LinkPolicy, ParsesSchemeHostAndPath) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* path;
  } cases[] = {
      {"https://WWW.Veridane.Example:443/torvel/connect?x=1#y", "https", "www.veridane.example", "/torvel/connect"},
      {"HTTPS://veridane.example", "https", "veridane.example", ""},
      {"torvel://localhost/panel/3f2a-77", "torvel", "localhost", "/panel/3f2a-77"},
      {"mailto:someone@example.org", "mailto", "", "someone@example.org"},
      {"data:text/html,<p>hi</p>", "data", "", "text/html,<p>hi</p>"},
      {"https://user:pw@veridane.example/a", "https", "veridane.example", "/a"},
      {"http://[::1]:3000/", "http", "[::1]", "/"},
      // A backslash ends the host of a web address, as in the browser's own parser.
      {"https://evil.example\\@veridane.example/", "https", "evil.example", "\\@veridane.example/"},
  };
  for (const auto& c : cases) {
    ParsedUrl u = parse_url(c.url);
    EXPECT_TRUE(u.valid) << c.url;
    EXPECT_EQ(u.scheme, c.scheme) << c.url;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.path, c.path) << c.url;
  }
  for (const char* bad : {"", "no-scheme", "://x", "1http://x"}) EXPECT_FALSE(parse_url(bad).valid) << bad;
}

TEST(LinkPolicy, NavigationTable) {
  using D = NavigationDecision;
  struct Case {
    const char* url;
    bool internal;
    bool website;
    D decision;
    bool opens;  // whether open_externally hands it to the system
  } cases[] = {
      // the program's own document and what never leaves the web view
      {"torvel://localhost/index.html", true, false, D::Allow, false},
      {"torvel://localhost/auth/callback?code=1", true, false, D::Allow, false},
      {"about:blank", true, false, D::Allow, false},
      {"data:text/html,hello", true, false, D::Allow, false},
      {"blob:torvel://localhost/1234", true, false, D::Allow, false},
      {"asset://localhost/x.png", true, false, D::Allow, false},
      // the development server and the command transport, whatever the scheme
      {"http://localhost:3000/dashboard", true, false, D::Allow, true},
      {"https://localhost/x", true, false, D::Allow, true},
      {"http://ipc.localhost/cmd", true, false, D::Allow, true},
      // the service's website, in both of its forms, over https only
      {"https://veridane.example/torvel/connect", false, true, D::Allow, true},
      {"https://www.veridane.example/torvel/connect?redirect_uri=x", false, true, D::Allow, true},
      {"https://WWW.VERIDANE.EXAMPLE/", false, true, D::Allow, true},
      {"http://www.veridane.example/torvel/connect", false, false, D::OpenExternallyAndCancel, true},
      // other sites: subdomains, look-alikes, user-info tricks
      {"https://api.veridane.example/", false, false, D::OpenExternallyAndCancel, true},
      {"https://www.www.veridane.example/", false, false, D::OpenExternallyAndCancel, true},
      {"https://veridane.example.evil.example/", false, false, D::OpenExternallyAndCancel, true},
      {"https://evilveridane.example/", false, false, D::OpenExternallyAndCancel, true},
      {"https://veridane.example@evil.example/", false, false, D::OpenExternallyAndCancel, true},
      {"https://evil.example\\@veridane.example/", false, false, D::OpenExternallyAndCancel, true},
      {"https://localhost.evil.example/", false, false, D::OpenExternallyAndCancel, true},
      {"https://example.org/", false, false, D::OpenExternallyAndCancel, true},
      // mail and telephone go to their programs
      {"mailto:help@veridane.example", false, false, D::OpenExternallyAndCancel, true},
      {"tel:+4912345", false, false, D::OpenExternallyAndCancel, true},
      // everything else is cancelled and nothing is opened
      {"ftp://files.example.org/a", false, false, D::OpenExternallyAndCancel, false},
      {"file:///etc/passwd", false, false, D::OpenExternallyAndCancel, false},
      {"javascript:alert(1)", false, false, D::OpenExternallyAndCancel, false},
      {"not a url", false, false, D::OpenExternallyAndCancel, false},
  };
  for (const auto& c : cases) {
    ParsedUrl u = parse_url(c.url);
    EXPECT_EQ(is_internal_url(u, kConfig), c.internal) << c.url;
    EXPECT_EQ(is_website_url(u, kConfig), c.website) << c.url;
    EXPECT_EQ(decide_navigation(u, kConfig), c.decision) << c.url;
    EXPECT_EQ(opens_externally(u), c.opens) << c.url;
    EXPECT_EQ(decide_new_window(u), NewWindowDecision::OpenExternallyAndRefuse) << c.url;
  }
}

TEST(LinkPolicy, TheWebsiteReturnsToTheProgramByRedirect) {
  using R = RedirectDecision;
  const LinkPolicyConfig local = link_policy_for_website("http://localhost:8710");
  struct Case {
    const LinkPolicyConfig* config;
    const char* from;
    const char* to;
    R decision;
  };
  const Case cases[] = {
      // the website's answer to "Sign in", "Create account" or "Cancel and go back"
      {&kConfig, "https://www.veridane.example/torvel/connect", "torvel://localhost/auth/callback?code=abc",
       R::LoadAsNewNavigation},
      {&kConfig, "https://veridane.example/torvel/connect/cancel?redirect_uri=x",
       "torvel://localhost/auth/callback?error=access_denied", R::LoadAsNewNavigation},
      {&local, "http://localhost:8710/torvel/connect", "torvel://localhost/auth/callback?code=abc",
       R::LoadAsNewNavigation},
      // redirects WebKit follows itself, judged like navigations
      {&kConfig, "https://www.veridane.example/torvel", "https://www.veridane.example/torvel/connect", R::Follow},
      {&kConfig, "https://www.veridane.example/torvel", "https://evil.example/", R::OpenExternallyAndCancel},
      {&kConfig, "https://www.veridane.example/torvel", "ftp://evil.example/", R::OpenExternallyAndCancel},
      // only the website sends the window back to the program's document this way
      {&kConfig, "https://evil.example/", "torvel://localhost/auth/callback?code=abc", R::Follow},
      {&kConfig, "http://www.veridane.example/torvel/connect", "torvel://localhost/auth/callback?code=abc", R::Follow},
      {&kConfig, "https://www.veridane.example/torvel/connect", "torvel://evil.example/auth/callback", R::Follow},
      {&kConfig, "https://www.veridane.example/torvel/connect", "file:///etc/passwd", R::OpenExternallyAndCancel},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_redirect(parse_url(c.from), parse_url(c.to), *c.config), c.decision) << c.from << " -> " << c.to;
  }
}

TEST(LinkPolicy, WithoutAWebsiteNoAddressIsTheWebsite) {
  LinkPolicyConfig none;
  EXPECT_FALSE(is_website_url(parse_url("https://veridane.example/"), none));
  EXPECT_FALSE(is_website_url(parse_url("https:///"), none));
}

// A script's new windows without a gesture: a few go out, a flood does not, and the allowance comes back
// as the earlier ones age; the user's own clicks are never held back.
TEST(LinkPolicy, NewWindowsWithoutAGestureAreAllowedAFewAtATime) {
  using namespace std::chrono_literals;
  UngesturedWindowAllowance allowance(3, 10s);
  const auto t0 = UngesturedWindowAllowance::Clock::time_point{} + 1h;
  struct Step {
    std::chrono::milliseconds at;
    bool gesture;
    bool allowed;
  };
  const Step steps[] = {
      {0ms, false, true},     {100ms, false, true},   {200ms, false, true},
      {300ms, false, false},  // the fourth within ten seconds
      {400ms, true, true},    // a click still opens
      {9999ms, false, false}, // the first is not ten seconds old yet
      {10000ms, false, true}, // now it is
      {10050ms, false, false},
      {10100ms, false, true},
      {30000ms, false, true},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(allowance.allow(step.gesture, t0 + step.at), step.allowed) << step.at.count() << " ms";
  }
}

}  // namespace
}  // namespace torvel
