// Damaged calendars: each damaged line or block is dropped alone, reading goes on with the next
// line, and the diagnostics name what was dropped, where and why. Every case is read with CR LF,
// LF and lone-CR line ends, each also with every line folded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TreeSupport.h"
#include "engine/SiDiagnostics.h"
#include "engine/SiiCalendarContainer.h"

namespace si {
namespace {

using testing::renderTree;
using Lines = std::vector<std::string>;

// A diagnostic that a case must produce. The line is counted in the case's own unfolded lines,
// because the physical number depends on the variant; the test translates it through the numbers
// that build() records.
struct Expected {
  std::size_t line;  // index into the case's lines, 1-based
  DiagnosticKind kind;
  // Compared as UTF-8 with the name in the diagnostic, which can differ in case from the damaged
  // line: "no colon here" is reported as NO COLON HERE.
  const char* name;
};

struct DamagedCase {
  const char* name;
  Lines lines;
  // False makes the stream stop right after the last character of the last line, which must still
  // be read as a whole line.
  bool finalLineEnd;
  // The lines renderTree must give: two blanks of indent per level, a BEGIN line but no END line
  // for a component, and after a property's bracketed text its typed value, or "empty" where it
  // has none.
  Lines tree;
  std::vector<Expected> diagnostics;
};

struct Variant {
  const char* name;
  const char* lineEnd;
  // Folding pulls physical and logical line numbers apart, so a reader that counted logical lines
  // would fail the folded variants.
  bool fold;
};

// The expected tree is the same for all variants; only the line numbers in the diagnostics differ,
// and only through folding.
constexpr Variant kVariants[] = {
    {"CR LF", "\r\n", false}, {"LF", "\n", false}, {"CR", "\r", false},
    {"CR LF folded", "\r\n", true}, {"LF folded", "\n", true}, {"CR folded", "\r", true},
};

// The lines joined by the variant's line ends; a folded variant folds every line longer than
// two characters after its second one. `physical` gets the physical line number of each line.
std::string build(const DamagedCase& c, const Variant& v, std::vector<std::size_t>& physical) {
  std::string out;
  std::size_t number = 1;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const std::string& line = c.lines[i];
    // Taken before the fold is counted, so a folded line goes by the number of its first physical
    // line.
    physical.push_back(number);
    if (v.fold && line.size() > 2) {
      // BEGIN:VEVENT becomes "BE", a line end and " GIN:VEVENT". The cut falls inside the name, so
      // the reader has to remove the line end and the one blank after it before it can recognise
      // the line.
      out += line.substr(0, 2) + v.lineEnd + " " + line.substr(2);
      ++number;
    } else {
      out += line;
    }
    ++number;
    // Between two lines the line end is needed in any case; only the one after the last line
    // depends on the case.
    if (i + 1 < c.lines.size() || c.finalLineEnd) out += v.lineEnd;
  }
  return out;
}

// Puts each diagnostic into one string, such as "5 unknown property X-A", so that a failed
// comparison is readable. An empty name leaves the separating blank at the end of the string.
std::vector<std::string> render(const SiDiagnosticList& list) {
  std::vector<std::string> out;
  for (const SiDiagnostic& d : list.entries) {
    out.push_back(std::to_string(d.Line) + " " + std::string(describe(d.Kind)) + " " + toUtf8(d.Name));
  }
  return out;
}

const DamagedCase kCases[] = {
    {"1. a line without ':' ends at its line end",
     {"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:1", "GARBAGE", "END:VEVENT", "BEGIN:VEVENT", "UID:2", "END:VEVENT",
      "END:VCALENDAR"},
     true,
     {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[1] empty", "  BEGIN:VEVENT", "    UID:[2] empty"},
     {{4, DiagnosticKind::MalformedLine, "GARBAGE"}}},
    {"1. a parameter list without ':'",
     {"BEGIN:VCALENDAR", "BEGIN:VEVENT", "ATTENDEE;CN=x", "UID:1", "END:VEVENT", "END:VCALENDAR"},
     true,
     {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[1] empty"},
     {{3, DiagnosticKind::MalformedLine, "ATTENDEE"}}},
    {"2. an unterminated quote ends at the line end",
     {"BEGIN:VCALENDAR", "BEGIN:VEVENT", "ATTENDEE;CN=\"Doe, J:mailto:j@x", "UID:1", "END:VEVENT", "BEGIN:VEVENT",
      "UID:2", "END:VEVENT", "END:VCALENDAR"},
     true,
     {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[1] empty", "  BEGIN:VEVENT", "    UID:[2] empty"},
     {{3, DiagnosticKind::UnterminatedQuote, "ATTENDEE"}}},
    {"3. a stray END is dropped",
     {"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:1", "END:VALARM", "SUMMARY:s", "END:VEVENT", "END:VTODO",
      "BEGIN:VTODO", "UID:2", "END:VTODO", "END:VCALENDAR", "END:VCALENDAR"},
     true,
     {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[1] empty", "    SUMMARY:[s] empty", "  BEGIN:VTODO", "    UID:[2] empty"},
     {{4, DiagnosticKind::StrayEnd, "VALARM"}, {7, DiagnosticKind::StrayEnd, "VTODO"}, {12, DiagnosticKind::StrayEnd, "VCALENDAR"}}},
    {"3. an END naming an outer component closes the inner ones",
     {"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:1", "BEGIN:VALARM", "ACTION:AUDIO", "END:VCALENDAR",
      "BEGIN:VCALENDAR", "BEGIN:VTODO", "UID:2", "END:VTODO", "END:VCALENDAR"},
     true,
     {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[1] empty", "    BEGIN:VALARM", "      ACTION:[AUDIO] empty",
      "BEGIN:VCALENDAR", "  BEGIN:VTODO", "    UID:[2] empty"},
     {{4, DiagnosticKind::ComponentLeftOpen, "VALARM"}, {2, DiagnosticKind::ComponentLeftOpen, "VEVENT"}}},
    {"4. component names without surrounding blanks",
     {"BEGIN:VCALENDAR ", "BEGIN: VEVENT\t", "UID:1", "BEGIN:X-FOO ", "UID:x", "END:X-FOO", "END:VEVENT ",
      "BEGIN:VEVENT", "UID:2", "END:vevent  ", "END:VCALENDAR"},
     true,
     {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[1] empty", "  BEGIN:VEVENT", "    UID:[2] empty"},
     {{4, DiagnosticKind::UnknownComponent, "X-FOO"}}},
    {"5. an unknown component ends with its enclosing one",
     {"BEGIN:VCALENDAR", "BEGIN:VTODO", "UID:t", "BEGIN:VALARM", "ACTION:DISPLAY", "END:VTODO", "BEGIN:VEVENT",
      "UID:e", "END:VEVENT", "END:VCALENDAR"},
     true,
     {"BEGIN:VCALENDAR", "  BEGIN:VTODO", "    UID:[t] empty", "  BEGIN:VEVENT", "    UID:[e] empty"},
     {{4, DiagnosticKind::UnknownComponent, "VALARM"}}},
    {"5. an unknown component at the top ends nowhere but at its END",
     {"BEGIN:VCARD", "FN:x", "END:VCARD", "BEGIN:VCALENDAR", "PRODID:p", "X-WR-CALNAME:c", "END:VCALENDAR"},
     true,
     {"BEGIN:VCALENDAR", "  PRODID:[p] empty"},
     {{1, DiagnosticKind::UnknownComponent, "VCARD"}, {6, DiagnosticKind::UnknownProperty, "X-WR-CALNAME"}}},
    {"6. the last line without a line end is whole",
     {"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:1", "SUMMARY:last words"},
     false,
     {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[1] empty", "    SUMMARY:[last words] empty"},
     {{2, DiagnosticKind::ComponentLeftOpen, "VEVENT"}, {1, DiagnosticKind::ComponentLeftOpen, "VCALENDAR"}}},
    {"6. the last line with a line end is whole",
     {"BEGIN:VCALENDAR", "BEGIN:VEVENT", "PRIORITY:5"},
     true,
     {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    PRIORITY:[5] i=5"},
     {{2, DiagnosticKind::ComponentLeftOpen, "VEVENT"}, {1, DiagnosticKind::ComponentLeftOpen, "VCALENDAR"}}},
    {"9. components outside any VCALENDAR get one of their own",
     {"BEGIN:VEVENT", "UID:a", "END:VEVENT", "BEGIN:VTODO", "UID:b", "END:VTODO", "BEGIN:VCALENDAR", "PRODID:p",
      "END:VCALENDAR", "BEGIN:VTIMEZONE", "TZID:z", "END:VTIMEZONE", "BEGIN:VJOURNAL", "END:VJOURNAL"},
     true,
     {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[a] empty", "  BEGIN:VTODO", "    UID:[b] empty", "BEGIN:VCALENDAR",
      "  PRODID:[p] empty", "BEGIN:VCALENDAR", "  BEGIN:VTIMEZONE", "    TZID:[z] empty"},
     {{1, DiagnosticKind::OutsideCalendar, "VEVENT"},
      {4, DiagnosticKind::OutsideCalendar, "VTODO"},
      {10, DiagnosticKind::OutsideCalendar, "VTIMEZONE"},
      {13, DiagnosticKind::UnknownComponent, "VJOURNAL"}}},
    {"a typed value that holds none keeps its text and no value",
     {"BEGIN:VCALENDAR", "BEGIN:VTODO", "DUE:", "PRIORITY:", "END:VTODO", "BEGIN:VEVENT", "DTSTART:x",
      "DTSTAMP:20240101T0930", "RRULE:COUNT=2", "EXDATE:20240101,", "BEGIN:VALARM", "TRIGGER:P", "REPEAT:2",
      "END:VALARM", "END:VEVENT", "END:VCALENDAR"},
     true,
     {"BEGIN:VCALENDAR", "  BEGIN:VTODO", "    DUE:[] empty", "    PRIORITY:[] empty", "  BEGIN:VEVENT",
      "    DTSTART:[x] empty", "    DTSTAMP:[20240101T0930] dt=2024-01-01T09:30:00", "    RRULE:[COUNT=2] empty",
      "    EXDATE:[20240101,] empty", "    BEGIN:VALARM", "      TRIGGER:[P] empty", "      REPEAT:[2] i=2"},
     {{3, DiagnosticKind::MalformedValue, "DUE"},
      {4, DiagnosticKind::MalformedValue, "PRIORITY"},
      {7, DiagnosticKind::MalformedValue, "DTSTART"},
      {9, DiagnosticKind::MalformedValue, "RRULE"},
      {10, DiagnosticKind::MalformedValue, "EXDATE"},
      {12, DiagnosticKind::MalformedValue, "TRIGGER"}}},
    {"several faults in one calendar",
     {"BEGIN:VCALENDAR", "BEGIN:VEVENT ", "UID:1", "DESCRIPTION;ALTREP=\"cid:x", "no colon here", "END:VALARM",
      "GEO:1;2", "END:VEVENT", "BEGIN:VEVENT", "UID:2", "END:VCALENDAR", "BEGIN:VEVENT", "UID:3"},
     false,
     {"BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[1] empty", "    GEO:[1;2] empty", "  BEGIN:VEVENT", "    UID:[2] empty",
      "BEGIN:VCALENDAR", "  BEGIN:VEVENT", "    UID:[3] empty"},
     {{4, DiagnosticKind::UnterminatedQuote, "DESCRIPTION"},
      {5, DiagnosticKind::MalformedLine, "NO COLON HERE"},
      {6, DiagnosticKind::StrayEnd, "VALARM"},
      {9, DiagnosticKind::ComponentLeftOpen, "VEVENT"},
      {12, DiagnosticKind::OutsideCalendar, "VEVENT"},
      {12, DiagnosticKind::ComponentLeftOpen, "VEVENT"}}},
};

// Reads each case in each variant with a new container and compares tree and diagnostics, then
// reads the same bytes again through readTree, which is given no diagnostics list, and expects an
// equal tree.
TEST(DamagedInputTest, ADamagedLineCostsOnlyItself) {
  SiTypeRegistration types;
  for (const DamagedCase& c : kCases) {
    for (const Variant& v : kVariants) {
      SCOPED_TRACE(std::string(c.name) + " / " + v.name);
      // Must start empty for each variant, because build() only appends to it.
      std::vector<std::size_t> physical;
      const std::string bytes = build(c, v, physical);
      SiiCalendarContainer container;
      SiDiagnosticList diagnostics;
      // The container gets the list's address and fills it during Read, so the list has to outlive
      // that call.
      container.setDiagnostics(&diagnostics);
      SiPropertySequence tree;
      // Damage is no failure: Read returns true for every case here. The ASSERT leaves the whole
      // test at the first false, so later cases are not run then.
      ASSERT_TRUE(container.Read(createMemoryInputStream(bytes), tree, nullptr));
      EXPECT_EQ(renderTree(tree), c.tree);
      std::vector<std::string> expected;
      for (const Expected& e : c.diagnostics) {
        expected.push_back(std::to_string(physical[e.line - 1]) + " " + std::string(describe(e.kind)) + " " + e.name);
      }
      // Comparing whole vectors also catches a diagnostic that is missing, extra, doubled or out
      // of order.
      EXPECT_EQ(render(diagnostics), expected);
      // A sink changes nothing about what is read.
      EXPECT_EQ(testing::readTree(bytes), tree);
    }
  }
}

// Faults inside a character: a fold by LF and a blank inside a four-byte sequence is skipped as
// one by CR LF and a blank is; the line numbers after it count the fold.
TEST(DamagedInputTest, FoldsInsideCharacters) {
  SiTypeRegistration types;
  for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(testing::visible(fromUtf8(lineEnd)));
    const std::string e = lineEnd;
    // The emoji's bytes F0 9F 98 80 are cut in the middle by a line end and a blank, and the bytes
    // C3 A9 by a line end and a tab. The literal is split before "b" because a hex escape takes in
    // every hex digit that follows, so "\x80b" would be a single escape.
    const std::string bytes = "BEGIN:VCALENDAR" + e + "PRODID:a\xF0\x9F" + e + " \x98\x80" "b\xC3" + e + "\t\xA9" + e +
                              "X-A:1" + e + "END:VCALENDAR" + e;
    SiiCalendarContainer container;
    SiDiagnosticList diagnostics;
    container.setDiagnostics(&diagnostics);
    SiPropertySequence tree;
    container.Read(createMemoryInputStream(bytes), tree, nullptr);
    // The joined bytes F0 9F 98 80 give U+1F600, shown as its surrogate pair D83D DE00, and C3 A9
    // gives U+00E9. A decoder that worked on each physical line by itself would produce
    // replacement characters.
    EXPECT_EQ(renderTree(tree), (Lines{"BEGIN:VCALENDAR", "  PRODID:[a\\uD83D\\uDE00b\\u00E9] empty"}));
    EXPECT_EQ(render(diagnostics), (std::vector<std::string>{"5 unknown property X-A"}));
  }
}

// A line longer than the bound is dropped with a diagnostic and the next line is read; a
// stream without any line end costs no more than the bound.
TEST(DamagedInputTest, LineLengthBound) {
  SiTypeRegistration types;
  SiiCalendarContainer container;
  // Has to be set before Read. The PRODID line has 207 characters and the last one 100000, so both
  // exceed it, while VERSION fits.
  container.setMaxLineLength(100);
  SiDiagnosticList diagnostics;
  container.setDiagnostics(&diagnostics);
  const std::string bytes = "BEGIN:VCALENDAR\r\nPRODID:" + std::string(200, 'p') + "\r\nVERSION:2.0\r\n" +
                            std::string(100000, 'x');
  SiPropertySequence tree;
  container.Read(createMemoryInputStream(bytes), tree, nullptr);
  EXPECT_EQ(renderTree(tree), (Lines{"BEGIN:VCALENDAR", "  VERSION:[2.0] empty"}));
  // The name of an overlong line is still reported if it was found. The run of x has no delimiter,
  // so its name is empty and the string ends in a blank. VCALENDAR comes last because it is closed
  // only at the end of the stream.
  EXPECT_EQ(render(diagnostics), (std::vector<std::string>{"2 line too long PRODID", "4 line too long ",
                                                           "1 component left open VCALENDAR"}));
}

TEST(DamagedInputTest, ParameterBoundsAreReported) {
  SiTypeRegistration types;
  std::string line = "PRODID";
  // One parameter more than the bound, all with the same name: repeated names are counted one by
  // one.
  for (std::size_t i = 0; i < kMaxLineParameters + 1; ++i) line += ";X-P=1";
  SiiCalendarContainer container;
  SiDiagnosticList diagnostics;
  container.setDiagnostics(&diagnostics);
  SiPropertySequence tree;
  container.Read(createMemoryInputStream("BEGIN:VCALENDAR\r\n" + line + ":p\r\nEND:VCALENDAR\r\n"), tree, nullptr);
  // An ASSERT, because the lines below index the first entry. All surplus parameters together must
  // give one diagnostic.
  ASSERT_EQ(diagnostics.entries.size(), 1u);
  EXPECT_EQ(diagnostics.entries[0].Kind, DiagnosticKind::TooManyParameters);
  EXPECT_EQ(diagnostics.entries[0].Detail, u"1 left out");
  ASSERT_EQ(tree.getLength(), 1);
  // The property itself survives with exactly as many parameters as the bound allows; only the
  // surplus one is left out.
  EXPECT_EQ(tree[0].children()->vector().at(0).Parameters.size(), kMaxLineParameters);
}

}  // namespace
}  // namespace si
