#include "platform/Url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/TextEncoding.h"

namespace si {
namespace {

TEST(UrlTest, ParsesMailAddresses) {
  const struct {
    const char16_t* text;
    const char16_t* expected;  // null: refused
  } cases[] = {
      {u"mailto:john@example.com", u"mailto:john@example.com"},
      {u"MAILTO:john@example.com", u"mailto:john@example.com"},
      {u"john@example.com", u"mailto:john@example.com"},
      {u"  mailto:a@b.c\r\n", u"mailto:a@b.c"},
      {u"mailto:a@b,c@d?subject=hi", u"mailto:a@b,c@d?subject=hi"},
      {u"mailto:j\u00F6rg@example.de", u"mailto:j\u00F6rg@example.de"},
      {u"mailto:", nullptr},
      {u"mailto:john", nullptr},
      {u"mailto:@example.com", nullptr},
      {u"mailto:john@", nullptr},
      {u"John Doe <john@example.com>", nullptr},
      {u"mailto:a@b,", nullptr},
      {u"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    auto url = Url::parse(c.text, u"mailto");
    if (!c.expected) {
      EXPECT_FALSE(url.has_value());
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->getScheme(), u"mailto");
    EXPECT_EQ(url->getText(), c.expected);
  }
  EXPECT_FALSE(Url::parse(u"john@example.com").has_value());  // no scheme, no default
}

TEST(UrlTest, ParsesFtpAddresses) {
  const struct {
    const char16_t* text;
    const char16_t* user;
    const char16_t* password;
    const char16_t* host;
    std::uint16_t port;
    const char16_t* path;
    const char16_t* rebuilt;
  } cases[] = {
      {u"ftp://ftp.example.com", u"", u"", u"ftp.example.com", 0, u"", u"ftp://ftp.example.com"},
      {u"FTP://Joe:Secret@Host.Example.com:021/dir/file.txt;type=i", u"Joe", u"Secret", u"host.example.com", 21,
       u"/dir/file.txt;type=i", u"ftp://Joe:Secret@host.example.com:21/dir/file.txt;type=i"},
      {u"ftp://joe@host:0/x", u"joe", u"", u"host", 0, u"/x", u"ftp://joe@host/x"},
      {u"ftp://host:/x", u"", u"", u"host", 0, u"/x", u"ftp://host/x"},
      {u"ftp://a%40b@host/%20", u"a%40b", u"", u"host", 0, u"/%20", u"ftp://a%40b@host/%20"},
      {u"ftp://u@[::1]:2121/p", u"u", u"", u"[::1]", 2121, u"/p", u"ftp://u@[::1]:2121/p"},
      {u"vndftp://bob@cal.example.com:8443/bob/work", u"bob", u"", u"cal.example.com", 8443, u"/bob/work",
       u"vndftp://bob@cal.example.com:8443/bob/work"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->hasAuthority());
    EXPECT_EQ(url->getUser(), c.user);
    EXPECT_EQ(url->getPassword(), c.password);
    EXPECT_EQ(url->getHost(), c.host);
    EXPECT_EQ(url->getPort(), c.port);
    EXPECT_EQ(url->getPath(), c.path);
    EXPECT_EQ(url->getText(), c.rebuilt);
    EXPECT_EQ(Url::parse(url->getText()), url);  // the rebuilt text parses to the same parts
  }
  for (const char16_t* bad : {u"ftp://", u"ftp://host:65536/", u"ftp://host:12a/", u"ftp://host:+1/", u"ftp:file",
                              u"ftp://ho st/", u"ftp://host/a\tb", u"ftp://[::1/", u"://host", u"ftp://y:://x",
                              u"ftp://a:b:21/"}) {
    SCOPED_TRACE(toUtf8(bad));
    EXPECT_FALSE(Url::parse(bad).has_value());
  }
}

TEST(UrlTest, OtherSchemesAreKeptAsWritten) {
  auto urn = Url::parse(u"URN:uuid:1234", u"mailto");
  ASSERT_TRUE(urn.has_value());
  EXPECT_EQ(urn->getText(), u"urn:uuid:1234");
  EXPECT_FALSE(urn->hasAuthority());
  auto http = Url::parse(u"http://Example.com/A?b#c");
  ASSERT_TRUE(http.has_value());
  EXPECT_EQ(http->getText(), u"http://example.com/A?b#c");
  EXPECT_FALSE(Url::parse(u"x:").has_value());
}

// Host names resolve through a table: no test asks the network.
std::vector<std::string> tableResolver(std::string_view host) {
  static const std::pair<std::string_view, std::vector<std::string>> table[] = {
      {"127.0.0.1", {"127.0.0.1"}},
      {"127.0.0.2", {"127.0.0.2"}},
      {"::1", {"::1"}},
      {"localhost", {"127.0.0.1", "::1"}},
      {"calendar.example", {"192.0.2.7", "2001:db8::7"}},
      {"cal.example", {"2001:db8::7"}},
      {"other.example", {"192.0.2.8"}},
  };
  for (const auto& [name, addresses] : table) {
    if (name == host) return addresses;
  }
  return {};
}

TEST(UrlTest, HostAddressComparison) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Host.Example", "host.example", true},  // equal but for case: no lookup
      {"127.0.0.1", "127.0.0.1", true},
      {"[::1]", "::1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"localhost", "127.0.0.1", true},
      {"localhost", "[::1]", true},
      {"calendar.example", "cal.example", true},  // one shared address is enough
      {"calendar.example", "other.example", false},
      {"no-such-host.invalid", "127.0.0.1", false},
      {"no-such-host.invalid", "no-such-host.invalid", true},
      {"", "", false},
  };
  std::vector<std::string> asked;
  HostResolver counting = [&](std::string_view host) {
    asked.emplace_back(host);
    return tableResolver(host);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(sameHostAddress(c.a, c.b, counting), c.same);
  }
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "host.example"), 0) << "names equal but for case are not looked up";
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "[::1]"), 0) << "brackets are taken off before the lookup";
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "::1"), 3);

  // The process-wide resolver is the one sameHostAddress uses without one; an empty one
  // gives back the system's.
  HostResolver previous = setHostResolver(&tableResolver);
  EXPECT_FALSE(previous);
  EXPECT_TRUE(sameHostAddress("calendar.example", "cal.example"));
  EXPECT_EQ(resolveHost("localhost"), (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_TRUE(setHostResolver({}));
}

// The system resolver on numeric addresses needs no network.
TEST(UrlTest, SystemResolverReadsNumericAddresses) {
  EXPECT_EQ(resolveHostAddresses("127.0.0.1"), (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_EQ(resolveHostAddresses("[::1]"), (std::vector<std::string>{"::1"}));
  EXPECT_TRUE(resolveHostAddresses("").empty());
}

}  // namespace
}  // namespace si
