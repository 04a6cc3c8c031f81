// Other programs' files: every iCalendar file of the shared corpus makes the round trip
// tree -> XML -> tree, and every XML file of the corpus reads without failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/TestFiles.h"
#include "XmlSupport.h"
#include "engine/SiGrammar.h"
#include "engine/SiValueFormat.h"
#include "engine/SiiCalendarContainer.h"

namespace si {
namespace {

using enum ScheduleProcessAction;

using test::kCorpus;
using test::readFile;

using namespace si::testing;
namespace fs = std::filesystem;

// Puts files written by other programs through the reader, the export and the import. corpusFiles
// gathers them by extension in sorted order; without a corpus the list is empty and the tests
// skip. Each calendar file is read into a tree, written as XML and read again, and the result is
// compared with expectedBack, which works out from the first tree what the XML can keep. XML files
// are only read, with event counts for some of them and detailed checks of two.
std::vector<fs::path> corpusFiles(const std::vector<std::string>& extensions) {
  std::vector<fs::path> files;
  if (!fs::exists(kCorpus)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    // The extensions passed in must be lower case and start with a dot, so that "A.ICS" is found
    // by ".ics". The lambda takes unsigned char because tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting gives the same sequence of files on each run.
  std::sort(files.begin(), files.end());
  return files;
}

bool isParameterWritten(const std::u16string& name) {
  return SiXMLMapper::findICal(name, SiXMLMapper::_ParameterMappings) != nullptr || SiXMLMapper::isExtensionName(name);
}

// What XML 1.0 (2.2) can carry of a text: controls other than tab, LF and CR and lone
// surrogates become U+FFFD.
std::u16string carried(std::u16string text) {
  // Each bad unit is replaced by one unit, so the length and the positions stay the same. U+FFFE
  // and U+FFFF are replaced too.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The length test comes before the read of text[i + 1], so a high surrogate at the very end
    // counts as lone.
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) {
      // Steps over the low half, which the next turn would otherwise take for a lone surrogate.
      // D83D DE00 stays as it is, while D83D followed by "a" becomes U+FFFD and "a".
      ++i;
    } else if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE) {
      text[i] = u'\uFFFD';
    }
  }
  return text;
}

// A property kept verbatim that the XML rendering can name: an extension name that is an
// XML name, or a name of the XML table.
bool xmlCanName(std::u16string_view name) {
  if (SiXMLMapper::findICal(name, SiXMLMapper::_ComponentMappings) != nullptr) return true;
  // The test for an empty name must stay ahead of the calls of front() below.
  if (!SiXMLMapper::isExtensionName(name) || name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.';
  }) && !(name.front() >= u'0' && name.front() <= u'9') && name.front() != u'-';
}

// What the XML rendering keeps of a read tree: the calendar's own properties first (they are
// attributes of the calendar element, once each); each parameter once, with its values joined
// by commas into one; parameters no table names left out; categories split at commas, without
// leading blanks and without parameters.
SiPropertySequence expectedBack(const SiPropertySequence& level, bool calendar, const SiDataTypeList* list = aSiStartList) {
  // The calendar's own properties go to head, everything else to rest. Both keep their order and
  // are joined at the end.
  std::vector<SiiCalendarProperty> head;
  std::vector<SiiCalendarProperty> rest;
  for (const auto& original : level) {
    SiiCalendarProperty node = original;
    bool found = false;
    // A component is looked up by its ValueText, such as VEVENT, since its Name is just BEGIN. The
    // row found also supplies the grammar list for the level below.
    const SiDataTypeList& row = SiFindRow(list, node.children() ? node.ValueText.view() : node.Name.view(), found);
    if (auto* children = node.children()) {
      // Only the direct children of VCALENDAR are read with calendar set, so a property of the
      // same name inside an event stays in its place.
      node.Value = Any(expectedBack(*children, node.ValueText == u"VCALENDAR", row.children));
      rest.push_back(std::move(node));
      continue;
    }
    // Properties kept verbatim go where the XML rendering can name them (else reported).
    if (!found && SiKeepsOtherProperties(list) && !xmlCanName(node.Name.view())) continue;
    node.ValueText = carried(node.ValueText.str());
    std::vector<SiParameter> parameters;
    for (const auto& p : node.Parameters) {
      if (!isParameterWritten(p.Name.str())) continue;
      // The first parameter of a name wins: TZID=A followed by TZID=B leaves A.
      if (std::any_of(parameters.begin(), parameters.end(), [&](const SiParameter& q) { return q.Name == p.Name; })) {
        continue;
      }
      std::u16string joined;
      // Values A and B become the single value "A,B". A parameter without values comes back with
      // one empty value, not with none.
      for (std::size_t i = 0; i < p.Values.size(); ++i) joined += (i ? u"," : u"") + p.Values[i];
      parameters.push_back({p.Name, {carried(joined)}});
    }
    node.Parameters = std::move(parameters);
    if (node.Name == u"CATEGORIES") {
      node.Parameters.clear();
      std::u16string text;
      std::size_t from = 0;
      // Takes one piece per turn: "Work, Home,,x" gives "Work", "Home", an empty piece and "x",
      // and so the text "Work,Home,,x".
      for (;;) {
        const std::size_t comma = node.ValueText.find(u',', from);
        std::u16string piece = node.ValueText.substr(from, comma == std::u16string::npos ? comma : comma - from);
        // For a piece that is empty or all blanks the search returns npos; min cuts that down to
        // the piece's size, so that the whole piece is erased.
        piece.erase(0, std::min(piece.size(), piece.find_first_not_of(u' ')));
        // from is 0 for the first piece alone, so it tells whether a comma is due even when the
        // pieces before were empty.
        text += (from ? u"," : u"") + piece;
        if (comma == std::u16string::npos) break;
        from = comma + 1;
      }
      node.ValueText = text;
    }
    const bool own = calendar && SiXMLMapper::findICal(node.Name, SiXMLMapper::_iCalComponentMappings) != nullptr;
    if (!own) {
      rest.push_back(std::move(node));
    } else if (std::none_of(head.begin(), head.end(), [&](const auto& h) { return h.Name == node.Name; })) {
      // A second property of the same name is dropped, because an attribute can stand only once on
      // an element.
      head.push_back(std::move(node));
    }
  }
  head.insert(head.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return SiPropertySequence(std::move(head));
}

// Counts at every depth. Nodes without children are passed over, so a property whose text happens
// to be the name does not count.
std::size_t countComponents(const SiPropertySequence& level, const std::u16string& name) {
  std::size_t n = 0;
  for (const auto& node : level) {
    if (const auto* children = node.children()) {
      n += (node.ValueText == name ? 1 : 0) + countComponents(*children, name);
    }
  }
  return n;
}

// The first difference between two trees, for the failure message.
std::string firstDifference(const SiPropertySequence& a, const SiPropertySequence& b, const std::string& path = "") {
  // The lengths are compared first, which keeps b[i] in range in the loop below.
  if (a.getLength() != b.getLength()) {
    return path + ": " + std::to_string(a.getLength()) + " vs " + std::to_string(b.getLength()) + " nodes";
  }
  for (std::int32_t i = 0; i < a.getLength(); ++i) {
    // A component is shown by its ValueText, which gives paths such as
    // "/VCALENDAR/VEVENT/SUMMARY".
    const std::string here = path + "/" + toUtf8(a[i].Name == u"BEGIN" ? a[i].ValueText : a[i].Name);
    if (a[i].children() && b[i].children()) {
      std::string d = firstDifference(*a[i].children(), *b[i].children(), here);
      if (!d.empty()) return d;
    } else if (!(a[i] == b[i])) {
      // The nodes are compared whole but only their texts are printed. Two equal texts in the
      // message mean that the name, the parameters or the typed value differ.
      return here + ": \"" + toUtf8(a[i].ValueText) + "\" vs \"" + toUtf8(b[i].ValueText) + "\"";
    }
  }
  return "";
}

class XmlCorpus : public XmlTest {};

TEST_F(XmlCorpus, EveryCalendarFileMakesTheRoundTripThroughXml) {
  const auto files = corpusFiles({".ics", ".ical", ".ifb", ".vcs"});
  if (files.empty()) GTEST_SKIP() << "no corpus beside the repository";
  std::size_t events = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    SiiCalendarContainer reader;
    SiPropertySequence tree;
    // An unreadable file ends the test here, while a failed comparison below lets the remaining
    // files run.
    ASSERT_TRUE(reader.Read(createMemoryInputStream(readFile(file)), tree, nullptr));
    const std::string xml = exportXml(tree);
    SiPropertySequence back = importXml(xml);
    const SiPropertySequence expected = expectedBack(tree, false);
    EXPECT_EQ(firstDifference(expected, back), "");
    // Needed beside firstDifference, which descends into two components without comparing the
    // nodes themselves.
    EXPECT_TRUE(back == expected);
    events += countComponents(back, u"VEVENT");
  }
  // Guards against a hollow success: trees that all came out empty would compare equal too. The
  // events are counted in the trees read back.
  EXPECT_GT(events, 100u);
}

// The path is relative to kCorpus, and events is the number of VEVENT components expected at any
// depth.
struct XmlFile {
  const char* path;
  std::size_t events;
};

TEST_F(XmlCorpus, EveryXmlFileReads) {
  const auto files = corpusFiles({".xml", ".xcs", ".xcal"});
  if (files.empty()) GTEST_SKIP() << "no corpus beside the repository";
  // The older drafts' files keep their events; RFC 6321 files need only read.
  const XmlFile known[] = {
      {"KDE+kcalendarcore/autotests/data/xCalendar/legacy-3-1.xcal", 1},
      {"KDE+kcalendarcore/autotests/data/xCalendar/legacy-3-6.xcal", 1},
      {"KDE+kcalendarcore/autotests/data/xCalendar/2024-sotm-schedule.xcal", 54},
      {"_snippets/bedework-domino-freetime.xcs", 0},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    TestService service;
    const SiPropertySequence tree = importXml(readFile(file), &service);
    const std::string relative = fs::relative(file, kCorpus).string();
    // A file that is not in the table has no count to meet; it must only read to its end.
    for (const auto& k : known) {
      if (relative == k.path) {
        EXPECT_EQ(countComponents(tree, u"VEVENT"), k.events);
      }
    }
    // The last action reported to the service must be the end of the read, whatever the file held.
    EXPECT_EQ(service.actions.back(), ReadEnds);
  }
  // A legacy-draft event with its properties, values typed.
  const SiPropertySequence tree =
      importXml(readFile(kCorpus / "KDE+kcalendarcore/autotests/data/xCalendar/legacy-3-1.xcal"));
  ASSERT_EQ(tree.getLength(), 1);
  EXPECT_EQ(names(kids(tree[0])), (std::vector<std::string>{"METHOD", "VERSION", "PRODID", "VEVENT"}));
  // Index 3 is the VEVENT of the names checked just above; the indexes into event below rest on
  // the next check in the same way.
  const auto& event = kids(kids(tree[0])[3]);
  EXPECT_EQ(names(event), (std::vector<std::string>{"UID", "DTSTAMP", "SUMMARY", "LOCATION", "DTSTART", "DTEND",
                                                     "X-FOO-CUST-CODE", "CATEGORIES"}));
  EXPECT_EQ(event[6].ValueText, u"1998-ABC Corp-1234") << "an extension kept verbatim";
  EXPECT_EQ(event[7].ValueText, u"Appointment,Work");
  // An assertion, because the next line dereferences the pointer, which is null when the value
  // holds another type.
  ASSERT_NE(event[4].Value.get<SiTimeValue>(), nullptr);
  EXPECT_EQ(event[4].Value.get<SiTimeValue>()->Value.time.Hours, 16);
}

// RFC 6321: values from their value elements in iCalendar form, parameters from "parameters".
TEST_F(XmlCorpus, Rfc6321FileReadsWithItsValues) {
  const fs::path file = kCorpus / "KDE+kcalendarcore/autotests/data/xCalendar/rfc6321-b-2-2.xcal";
  // Asks for this one file, so the test also skips when a corpus is there without it.
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus beside the repository";
  TestService service;
  const SiPropertySequence tree = importXml(readFile(file), &service);
  ASSERT_EQ(tree.getLength(), 1);
  const auto& cal = kids(tree[0]);
  EXPECT_EQ(names(cal), (std::vector<std::string>{"PRODID", "VERSION", "VTIMEZONE", "VEVENT", "VEVENT"}));
  EXPECT_EQ(cal[1].ValueText, u"2.0");
  const auto& zone = kids(cal[2]);
  EXPECT_EQ(names(zone), (std::vector<std::string>{"LAST-MODIFIED", "TZID", "DAYLIGHT", "STANDARD"}));
  const auto& daylight = kids(zone[2]);
  EXPECT_EQ(names(daylight), (std::vector<std::string>{"DTSTART", "RRULE", "TZNAME", "TZOFFSETFROM", "TZOFFSETTO"}));
  // The text is in iCalendar's basic form, without the hyphens and colons that RFC 6321 writes in
  // dates and times.
  EXPECT_EQ(daylight[0].ValueText, u"20000404T020000");
  EXPECT_EQ(daylight[1].ValueText, u"FREQ=YEARLY;BYDAY=1SU;BYMONTH=4");
  ASSERT_NE(daylight[1].Value.get<SiRecurrence>(), nullptr);
  // The rule is checked as text above and as a parsed value here: BYMONTH=4 gives a list holding
  // just 4.
  EXPECT_EQ(daylight[1].Value.get<SiRecurrence>()->ByMonth, (SiRecurrence::List{4}));
  EXPECT_EQ(daylight[3].ValueText, u"-0500");
  ASSERT_NE(daylight[3].Value.get<std::int32_t>(), nullptr);
  // An offset is held as signed seconds: -0500 is -5 * 3600 = -18000.
  EXPECT_EQ(*daylight[3].Value.get<std::int32_t>(), -5 * 3600);
  const auto& event = kids(cal[3]);
  EXPECT_EQ(names(event),
            (std::vector<std::string>{"DTSTAMP", "DTSTART", "DURATION", "RRULE", "RDATE", "SUMMARY", "DESCRIPTION", "UID"}));
  EXPECT_EQ(event[1].ValueText, u"20060102T120000");
  ASSERT_EQ(event[1].Parameters.size(), 1u);
  EXPECT_EQ(event[1].Parameters[0].Name, u"TZID");
  EXPECT_EQ(event[1].Parameters[0].Values, (SiParameterValues{u"US/Eastern"}));
  ASSERT_NE(event[2].Value.get<std::int32_t>(), nullptr);
  // Durations are held in seconds as well, so 3600 stands for one hour.
  EXPECT_EQ(*event[2].Value.get<std::int32_t>(), 3600);
  // RFC 6321's period value of RDATE, kept as its text.
  EXPECT_EQ(event[4].ValueText, u"20060102T150000/PT2H");
  EXPECT_EQ(event[5].ValueText, u"Event #2");
  EXPECT_EQ(event[6].ValueText.substr(0, 28), u"We are having a meeting all ");
  // The text must hold a real line feed after "long.", not a backslash and an "n".
  EXPECT_NE(event[6].ValueText.find(u"long.\nPlease"), std::u16string::npos);
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::UnknownElement), 0u);
}

}  // namespace
}  // namespace si
