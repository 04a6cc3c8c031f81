#include "cli/DiagnosticsReport.h"

#include <gtest/gtest.h>

namespace si {
namespace {

SiDiagnosticList sample() {
  SiDiagnosticList list;
  for (std::uint64_t line : {3, 5, 8, 13, 21, 34, 55}) list.report({line, DiagnosticKind::UnknownProperty, u"X-FOO", u"", u""});
  list.report({9, DiagnosticKind::UnknownProperty, u"GEO", u"", u""});
  list.report({4, DiagnosticKind::MalformedLine, u"NO COLON", u"", u"a\nb"});
  list.report({0, DiagnosticKind::RecordVetoed, u"", u"uid-1", u""});
  return list;
}

TEST(DiagnosticsReportTest, SummaryCountsByKindAndName) {
  EXPECT_EQ(cli::summarizeDiagnostics(sample(), "in.ics"),
            "calfilter: in.ics: 8 x unknown property: X-FOO 7, GEO (lines 3, 5, 8, 13, 21, ...)\n"
            "calfilter: in.ics: 1 x malformed line: NO COLON (line 4)\n"
            "calfilter: in.ics: 1 x record vetoed\n"
            "calfilter: in.ics: --warnings lists each\n");
  EXPECT_EQ(cli::summarizeDiagnostics(SiDiagnosticList(), "in.ics"), "");
}

TEST(DiagnosticsReportTest, ListGivesEveryReport) {
  const std::string list = cli::listDiagnostics(sample(), "in.ics");
  EXPECT_EQ(list.substr(0, list.find('\n') + 1), "in.ics:3: unknown property: X-FOO\n");
  EXPECT_NE(list.find("in.ics:4: malformed line: NO COLON \"a\\nb\"\n"), std::string::npos);
  EXPECT_NE(list.find("in.ics: record vetoed (UID uid-1)\n"), std::string::npos);
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 10);
}

}  // namespace
}  // namespace si
