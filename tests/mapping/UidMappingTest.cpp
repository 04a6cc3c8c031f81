// The UID mapping and the calendar URL helpers.
#include <gtest/gtest.h>

#include <map>

#include "ImportSupport.h"
#include "mapping/SiQxHelperFunctions.h"
#include "platform/Url.h"

namespace si::test {
namespace {

TEST(UidMapping, FilledFromTheServiceLaterPairsWin) {
  TestContext context;
  // C is listed twice: a later pair replaces an earlier one with the same key, so C ends up mapped
  // to E and not to D.
  context.urlMapping = Sequence<ScheduleURLMapping>{{u"A", u"B"}, {u"C", u"D"}, {u"C", u"E"}};
  SiUidMapping mapping;
  // An identifier without an entry comes back unchanged, so a caller need not ask first whether it
  // is mapped.
  EXPECT_EQ(mapping.GetMappedUid(u"A"), u"A") << "nothing mapped yet";
  mapping.FillUidMappingFromService(nullptr);  // no service: nothing happens
  EXPECT_EQ(mapping.size(), 0u);
  mapping.FillUidMappingFromService(&context);
  EXPECT_EQ(mapping.GetMappedUid(u"A"), u"B");
  EXPECT_EQ(mapping.GetMappedUid(u"B"), u"B");
  EXPECT_EQ(mapping.GetMappedUid(u"C"), u"E");
  EXPECT_EQ(mapping.GetMappedUid(u"a"), u"a") << "identifiers compare exactly";
  // The three pairs leave two keys, A and C. Looking up B and a found no entry and must not have
  // created one.
  EXPECT_EQ(mapping.size(), 2u) << "lookups never insert";
  mapping.AddUidMapping(u"A", u"Z");
  EXPECT_EQ(mapping.GetMappedUid(u"A"), u"Z");
}

TEST(CalendarUrl, ParseGivesHostPortUserAndPath) {
  // Non-empty start values let the check after the refused ftp URL tell an untouched output from a
  // cleared one.
  std::u16string host = u"h", port = u"p", user = u"u", path = u"x";
  EXPECT_FALSE(SiQxHelperFunctions::ParseCalendarURL(u"ftp://u@host:21/p", host, port, user, path));
  EXPECT_EQ(host, u"h") << "outputs untouched";
  // The host comes out in lower case and the path without its leading slash.
  ASSERT_TRUE(SiQxHelperFunctions::ParseCalendarURL(u"vnd.schedule://anna@Cal.Example.org:8080/work/main", host,
                                                     port, user, path));
  EXPECT_EQ(host, u"cal.example.org");
  EXPECT_EQ(port, u"8080");
  EXPECT_EQ(user, u"anna");
  EXPECT_EQ(path, u"work/main");
  ASSERT_TRUE(SiQxHelperFunctions::ParseCalendarURL(u"vnd.schedule://cal.example.org:0/", host, port, user, path));
  EXPECT_EQ(port, u"") << "port 0 is no port";
  EXPECT_EQ(path, u"");
  // True says only that the text counts as a calendar URL, not that it has parts. Host still held
  // cal.example.org from the call before, so the empty result shows that it was overwritten.
  ASSERT_TRUE(SiQxHelperFunctions::ParseCalendarURL(u"x.schedule", host, port, user, path));
  EXPECT_EQ(host, u"") << "a calendar URL that does not parse gives empty parts";
}

TEST(CalendarUrl, EqualityByPartsAndResolvedHosts) {
  const std::map<std::string, std::vector<std::string>> dns = {
      {"a.example.org", {"10.0.0.1"}}, {"b.example.org", {"10.0.0.2", "10.0.0.1"}}, {"c.example.org", {"10.0.0.3"}}};
  // The rows show two regimes: without ports, differing host names are unequal even when they
  // share an address; with equal ports, users and paths, the resolved addresses decide.
  struct Case {
    const char* name;
    const char16_t* a;
    const char16_t* b;
    bool equal;
  } cases[] = {
      {"plain text", u"mailto:x@y", u"mailto:x@y", true},
      {"plain text differs", u"mailto:x@y", u"MAILTO:x@y", false},
      {"one calendar URL", u"s.schedule://u@a.example.org:80/p", u"mailto:x@y", false},
      {"no ports, same text", u"s.schedule://u@a.example.org/p", u"s.schedule://u@a.example.org/p", true},
      {"no ports, hosts share an address", u"s.schedule://u@a.example.org/p", u"s.schedule://u@b.example.org/p", false},
      {"ports, hosts share an address", u"s.schedule://u@a.example.org:80/p", u"s.schedule://u@b.example.org:80/p", true},
      {"ports, hosts differ", u"s.schedule://u@a.example.org:80/p", u"s.schedule://u@c.example.org:80/p", false},
      {"host unknown", u"s.schedule://u@a.example.org:80/p", u"s.schedule://u@nowhere.example:80/p", false},
      {"ports differ", u"s.schedule://u@a.example.org:80/p", u"s.schedule://u@a.example.org:81/p", false},
      {"users differ", u"s.schedule://u@a.example.org:80/p", u"s.schedule://v@a.example.org:80/p", false},
      {"paths differ", u"s.schedule://u@a.example.org:80/p", u"s.schedule://u@a.example.org:80/q", false},
      {"host case", u"s.schedule://u@A.example.org:80/p", u"s.schedule://u@a.EXAMPLE.org:80/p", true},
  };
  std::size_t calls = 0;
  SiHostResolver resolver([&](std::string_view host) {
    ++calls;
    auto found = dns.find(std::string(host));
    return found != dns.end() ? found->second : std::vector<std::string>{};
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SiQxHelperFunctions::CalendarURLEqual(c.a, c.b, &resolver), c.equal);
  }
  // The one resolver serves the whole table and keeps its answers, so repeated names cost nothing.
  // The row with mixed case adds no fifth name.
  EXPECT_EQ(calls, 4u) << "each host name is resolved once: a, b, c and nowhere";
  EXPECT_EQ(resolver.lookups(), calls);
}

TEST(CalendarUrl, WithoutAResolverOfItsOwnTheRuntimesResolverAnswers) {
  std::size_t calls = 0;
  HostResolver previous = setHostResolver([&](std::string_view host) {
    ++calls;
    return host == "x.example" || host == "y.example" ? std::vector<std::string>{"192.0.2.7"} : std::vector<std::string>{};
  });
  SiHostResolver resolver;
  EXPECT_TRUE(SiQxHelperFunctions::CalendarURLEqual(u"c.schedule://x.example:1/p", u"c.schedule://y.example:1/p", &resolver));
  // The same comparison again is answered from what the resolver stored, so the count stays at 2.
  EXPECT_TRUE(SiQxHelperFunctions::CalendarURLEqual(u"c.schedule://x.example:1/p", u"c.schedule://y.example:1/p", &resolver));
  EXPECT_EQ(calls, 2u) << "each name once";
  // The lambda gives z.example an empty address list, so there is no address to share and the
  // hosts differ.
  EXPECT_FALSE(SiQxHelperFunctions::CalendarURLEqual(u"c.schedule://x.example:1/p", u"c.schedule://z.example:1/p"));
  // The installed lambda refers to the local variable calls, so it must be taken out before this
  // test returns.
  setHostResolver(previous);
}

TEST(CalendarUrl, RemoveDoubleQuote) {
  EXPECT_EQ(SiQxHelperFunctions::RemoveDoubleQuote(u"\"\"\""), u"");
  EXPECT_EQ(SiQxHelperFunctions::RemoveDoubleQuote(u"plain"), u"plain");
  // Quotes go from both ends, two in front and one behind here, while those around J stay because
  // they are inside the text.
  EXPECT_EQ(SiQxHelperFunctions::RemoveDoubleQuote(u"\"\"John \"J\" Doe\""), u"John \"J\" Doe");
  EXPECT_EQ(SiQxHelperFunctions::RemoveDoubleQuote(u""), u"");
}

}  // namespace
}  // namespace si::test
