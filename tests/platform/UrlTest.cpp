#include "platform/Url.h"

#include <gtest/gtest.h>

#include <string>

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
                              u"ftp://ho st/", u"ftp://host/a\tb", u"ftp://[::1/", u"://host"}) {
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

TEST(UrlTest, HostAddressComparison) {
  EXPECT_TRUE(sameHostAddress("Host.Example", "host.example"));  // no lookup needed
  EXPECT_TRUE(sameHostAddress("127.0.0.1", "127.0.0.1"));
  EXPECT_TRUE(sameHostAddress("[::1]", "::1"));
  EXPECT_FALSE(sameHostAddress("127.0.0.1", "127.0.0.2"));
  EXPECT_FALSE(sameHostAddress("no-such-host.invalid", "127.0.0.1"));
  EXPECT_FALSE(sameHostAddress("", ""));
  ASSERT_FALSE(resolveHostAddresses("localhost").empty());
  // localhost resolves (through the hosts file) to a loopback address.
  bool loopback = sameHostAddress("localhost", "127.0.0.1") || sameHostAddress("localhost", "::1");
  EXPECT_TRUE(loopback);
}

}  // namespace
}  // namespace si
