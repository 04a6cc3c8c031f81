/*
 * Checks three text forms of one list of reading diagnostics: a summary grouped by kind with names
 * and line numbers, a shorter grouping for use under an indent, and a full list with a line per
 * event. `sample` builds a fresh list of ten events for each call, so a test can append to its own
 * copy. The expected strings are compared whole or searched for exact fragments, so wording,
 * counts and order are all pinned.
 */
#include "cli/DiagnosticsReport.h"

#include <gtest/gtest.h>

namespace si {
namespace {

DiagnosticEvent event(std::int64_t line, DiagnosticKind kind, std::u16string name, std::u16string uid,
                      std::u16string detail) {
  DiagnosticEvent e;
  e.Line = line;
  e.Kind = kind;
  e.Name = std::move(name);
  e.Uid = std::move(uid);
  e.Detail = std::move(detail);
  return e;
}

// The tool prints the description of each kind, never the event's own Reason text.
std::vector<DiagnosticEvent> sample() {
  std::vector<DiagnosticEvent> list;
  for (std::int64_t line : {3, 5, 8, 13, 21, 34, 55}) {
    list.push_back(event(line, DiagnosticKind::UnknownProperty, u"X-FOO", u"", u""));
  }
  list.push_back(event(9, DiagnosticKind::UnknownProperty, u"GEO", u"", u""));
  list.push_back(event(4, DiagnosticKind::MalformedLine, u"NO COLON", u"", u"a\nb"));
  list.push_back(event(0, DiagnosticKind::RecordVetoed, u"", u"uid-1", u""));
  for (DiagnosticEvent& e : list) e.Reason = u"not read by the tool";
  return list;
}

TEST(DiagnosticsReportTest, SummaryCountsByKindAndName) {
  EXPECT_EQ(cli::summarizeDiagnostics(sample(), "in.ics"),
            "calfilter: in.ics: 8 x unknown property: X-FOO 7, GEO (lines 3, 5, 8, 13, 21, ...)\n"
            "calfilter: in.ics: 1 x malformed line: NO COLON (line 4)\n"
            "calfilter: in.ics: 1 x record vetoed\n"
            "calfilter: in.ics: --warnings lists each\n");
  EXPECT_EQ(cli::summarizeDiagnostics({}, "in.ics"), "");
}

TEST(DiagnosticsReportTest, GroupsAreOneLinePerKindTheMostFrequentFirst) {
  std::vector<DiagnosticEvent> list = sample();
  // Nine reminders, six of one name and three of the other, outrank the eight unknown properties
  // although they were reported last.
  for (int i = 0; i < 9; ++i) list.push_back(event(0, DiagnosticKind::ReminderDropped, i < 6 ? u"PROCEDURE" : u"EMAIL", u"", u""));
  // Five names of equal count: four are printed and the fifth becomes "...".
  for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E"}) list.push_back(event(1, DiagnosticKind::MalformedValue, name, u"", u""));
  EXPECT_EQ(cli::groupDiagnostics(list, "  "),
            "  9 x reminder dropped: PROCEDURE 6, EMAIL 3\n"
            "  8 x unknown property: X-FOO 7, GEO\n"
            "  5 x malformed value: A, B, C, D, ...\n"
            "  1 x malformed line: NO COLON\n"
            "  1 x record vetoed\n");
  EXPECT_EQ(cli::groupDiagnostics({}, "  "), "");
}

TEST(DiagnosticsReportTest, ListGivesEveryReport) {
  const std::string list = cli::listDiagnostics(sample(), "in.ics");
  EXPECT_EQ(list.substr(0, list.find('\n') + 1), "in.ics:3: unknown property: X-FOO\n");
  EXPECT_NE(list.find("in.ics:4: malformed line: NO COLON \"a\\nb\"\n"), std::string::npos);
  EXPECT_NE(list.find("in.ics: record vetoed (UID uid-1)\n"), std::string::npos);
  // Ten events give ten newlines, which holds only because the line break inside the detail "a\nb"
  // is printed as a backslash and an n.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 10);
}

}  // namespace
}  // namespace si
