/*
 * Tests the security policy string for the program's pages, the strict three-part version parser,
 * which shell commands each window may call, and which URL schemes the opener accepts.
 */
#include <gtest/gtest.h>

#include "app_context.h"
#include "shell_permissions.h"

namespace torvel {
namespace {

// The exact string fixes the directive order. The first origin goes into connect-src, the second
// into img-src and media-src, beside fixed local and font hosts.
TEST(ContentSecurityPolicy, DirectivesInOrder) {
  ServiceOrigins origins{"https://api.veridane.example", "https://www.veridane.example"};
  EXPECT_EQ(content_security_policy(origins),
            "default-src 'self'; "
            "connect-src 'self' ws://localhost:3000 https://api.veridane.example ipc: http://ipc.localhost; "
            "img-src 'self' data: https://www.veridane.example; "
            "media-src 'self' https://www.veridane.example; "
            "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
            "script-src 'self'; "
            "font-src 'self' data: https://fonts.gstatic.com");
}

// Only "/index.html" gets its inline script's hash in script-src; any other page keeps 'self'
// alone.
TEST(ContentSecurityPolicy, PageDocumentAllowsItsInlineScriptOnly) {
  AppContext ctx;
  ctx.origins = {"http://localhost:8710", "http://localhost:8710"};
  ctx.index_script_hash = "sha256-AbC+/=";
  EXPECT_NE(ctx.policy_for("/index.html").find("script-src 'self' 'sha256-AbC+/='; font-src"), std::string::npos);
  EXPECT_NE(ctx.policy_for("/other.html").find("script-src 'self'; font-src"), std::string::npos);
}

// Exactly three dot-separated unsigned numbers. An empty part, a fourth part, a letter or a "v"
// prefix all fail.
TEST(Version, ParsesThreeNumbers) {
  auto v = parse_version("1.5.3");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 5u);
  EXPECT_EQ(v->patch, 3u);
  for (const char* bad : {"", "1.5", "1.5.3.0", "1..3", "1.5.x", "v1.5.3"}) EXPECT_FALSE(parse_version(bad)) << bad;
}

// The main and panel windows on the program's own origin may listen and unlisten to events, open
// URLs and read the version. Closing windows and creating web views are refused. The same listen
// is refused from a foreign origin or from an unknown label.
TEST(ShellPermissions, OnlyTheProgramsWindowsOnItsOwnDocument) {
  struct Case {
    const char* name;
    const char* label;
    bool own_origin;
    bool allowed;
  } cases[] = {
      {"plugin:event|listen", "main", true, true},
      {"plugin:event|listen", "panel", true, true},
      {"plugin:event|unlisten", "panel", true, true},
      {"plugin:opener|open_url", "panel", true, true},
      {"plugin:app|version", "main", true, true},
      {"plugin:window|close", "main", true, false},
      {"plugin:window|close", "panel", true, false},
      {"plugin:webview|create_webview_window", "main", true, false},
      {"plugin:event|listen", "main", false, false},  // the website shown in the main window
      {"plugin:event|listen", "other", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_command_allowed(c.name, c.label, c.own_origin), c.allowed) << c.name << " " << c.label;
  }
}

TEST(ShellPermissions, OpenerScope) {
  for (const char* ok : {"https://example.org/x", "http://example.org", "mailto:someone@example.org", "tel:+4912345"}) {
    EXPECT_TRUE(opener_scope_allows(ok)) << ok;
  }
  for (const char* refused : {"file:///etc/passwd", "ftp://example.org", "javascript:alert(1)", "HTTPS://x", "smb://h/s", ""}) {
    EXPECT_FALSE(opener_scope_allows(refused)) << refused;
  }
}

}  // namespace
}  // namespace torvel
