// The jCal reader and writer: the shapes of RFC 7265's examples both ways, each bound and
// each shape jCal does not have (what is reported, what survives), the document frame and the
// text forms of a tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mapping/ExportSupport.h"
#include "jcal/SiJCalFormat.h"
#include "jcal/SiJCalReader.h"
#include "jcal/SiJCalWriter.h"

namespace si::test {
namespace {

// No service context is passed, so nothing the text reader reports reaches the test; only a failed
// read shows, and the tree comes back even then.
SiPropertySequence readText(const std::string& text) {
  SiTextFormat format;
  SiPropertySequence tree;
  EXPECT_TRUE(format.ReadItemsFrom(createMemoryInputStream(text), tree, nullptr));
  return tree;
}

std::string writeJCal(const SiPropertySequence& tree) {
  Reference<XOutputStream> out = createMemoryOutputStream();
  SiJCalWriter::Write(out, tree);
  return memoryStreamBytes(out);
}

// What one read of a document left behind, so that a test can check the answer, the tree and the
// reports separately.
struct Read {
  bool whole = false;
  SiPropertySequence tree;
  std::vector<std::string> lines;  // flattened
  std::vector<DiagnosticKind> kinds;
  std::vector<SiDiagnostic> reports;
};

// Does not expect success, since many cases are documents that must fail. The tree is flattened
// whatever Read answered, which lets those cases check what survived. `kinds` is for comparing
// against a list in order, `reports` for the line, name and detail of each entry.
Read readJCal(const std::string& json, const SiJCalBounds& bounds = {}) {
  RecordingServiceContext context;
  Read r;
  r.whole = SiJCalReader::Read(createMemoryInputStream(json), r.tree, &context, bounds);
  r.lines = flatten(r.tree);
  r.kinds = context.diagnostics.kinds();
  r.reports = context.diagnostics.entries;
  return r;
}

// Where a property of the examples stands, as iCalendar text around its line.
struct Place {
  // Both halves bring their own line ends, but the line put between them does not; calendar() adds
  // its CRLF.
  const char* before;
  const char* after;
};
// The properties given here beside the example's line (UID, TZID, ACTION) must also stand in
// jcalDocument(), in the same order, or the trees of the two formats differ for a reason that has
// nothing to do with the example.
constexpr Place kEvent{"BEGIN:VEVENT\r\nUID:u\r\n", "END:VEVENT\r\n"};
constexpr Place kAlarm{"BEGIN:VEVENT\r\nUID:u\r\nBEGIN:VALARM\r\nACTION:AUDIO\r\n", "END:VALARM\r\nEND:VEVENT\r\n"};
constexpr Place kStandard{"BEGIN:VTIMEZONE\r\nTZID:z\r\nBEGIN:STANDARD\r\n", "END:STANDARD\r\nEND:VTIMEZONE\r\n"};

// The calendar itself gets no properties, which is why its jCal form starts with an empty array
// and why the first child of VCALENDAR is the event.
std::string calendar(const Place& place, const std::string& line) {
  return "BEGIN:VCALENDAR\r\n" + std::string(place.before) + line + "\r\n" + place.after + "END:VCALENDAR\r\n";
}

// The same place in jCal, around one property.
std::string jcalDocument(const Place& place, const std::string& property) {
  // Places are told apart by address, not by content. This works because Example holds a reference
  // to the constant; a copied Place, or a new one without a branch here, would end in the event
  // form at the bottom.
  if (&place == &kStandard) {
    return R"(["vcalendar",[],[["vtimezone",[["tzid",{},"text","z"]],[["standard",[)" + property + "],[]]]]]]";
  }
  // The new property follows ACTION inside the alarm, and the alarm stands in the second array of
  // the event, the one for components.
  if (&place == &kAlarm) {
    return R"(["vcalendar",[],[["vevent",[["uid",{},"text","u"]],[["valarm",[["action",{},"text","AUDIO"],)" +
           property + "],[]]]]]]";
  }
  return R"(["vcalendar",[],[["vevent",[["uid",{},"text","u"],)" + property + "],[]]]]";
}

// RFC 7265's shapes (3.4 to 3.6), each as the text form's line and the jCal property it is.
struct Example {
  // One row serves both directions: `line` is written and searched for as `jcal`, and `jcal` is
  // read and compared with what the text reader makes of `line`. A row must therefore hold in
  // both, down to the order of parameters and the spelling of values.
  const char* name;
  const Place& place;
  const char* line;
  const char* jcal;
} const kExamples[] = {
    {"date-time with a zone", kEvent, "DTSTART;TZID=Europe/Berlin:20240301T100000",
     R"(["dtstart",{"tzid":"Europe/Berlin"},"date-time","2024-03-01T10:00:00"])"},
    {"UTC date-time", kEvent, "DTSTAMP:20121017T120000Z", R"(["dtstamp",{},"date-time","2012-10-17T12:00:00Z"])"},
    {"date, its VALUE in the type", kEvent, "DTSTART;VALUE=DATE:20110517", R"(["dtstart",{},"date","2011-05-17"])"},
    {"several values", kEvent, "EXDATE:20120101T120000Z,20120102T120000Z",
     R"(["exdate",{},"date-time","2012-01-01T12:00:00Z","2012-01-02T12:00:00Z"])"},
    {"text list", kEvent, "CATEGORIES:Meeting,Team", R"(["categories",{},"text","Meeting","Team"])"},
    {"text without iCalendar escapes", kEvent, "SUMMARY:a\\, b\\; c\\nd \\\\ \"e\"",
     R"(["summary",{},"text","a, b; c\nd \\ \"e\""])"},
    {"parameters, one of several values", kEvent,
     "ATTENDEE;CN=\"Doe, John\";DELEGATED-FROM=\"mailto:a@x\",\"mailto:b@x\";PARTSTAT=ACCEPTED:mailto:j@x",
     R"(["attendee",{"cn":"Doe, John","delegated-from":["mailto:a@x","mailto:b@x"],"partstat":"ACCEPTED"},"cal-address","mailto:j@x"])"},
    {"integer", kEvent, "PRIORITY:1", R"(["priority",{},"integer",1])"},
    {"boolean", kEvent, "X-DAYEVENT:TRUE", R"(["x-dayevent",{},"boolean",true])"},
    {"URI in a text property", kEvent, "LOCATION;VALUE=URI:http://x.example/",
     R"(["location",{},"uri","http://x.example/"])"},
    {"recurrence rule", kEvent, "RRULE:FREQ=YEARLY;COUNT=5;BYDAY=-1SU,2MO;BYMONTH=10",
     R"(["rrule",{},"recur",{"freq":"YEARLY","count":5,"byday":["-1SU","2MO"],"bymonth":10}])"},
    {"rule with UNTIL and a negative list", kEvent, "RRULE:FREQ=MONTHLY;BYMONTHDAY=1,-1;UNTIL=20131001T000000Z",
     R"(["rrule",{},"recur",{"freq":"MONTHLY","bymonthday":[1,-1],"until":"2013-10-01T00:00:00Z"}])"},
    {"duration", kAlarm, "TRIGGER:-PT15M", R"(["trigger",{},"duration","-PT15M"])"},
    {"trigger at a time", kAlarm, "TRIGGER;VALUE=DATE-TIME:19970317T133000Z",
     R"(["trigger",{},"date-time","1997-03-17T13:30:00Z"])"},
    {"binary", kAlarm, "ATTACH;FMTTYPE=text/plain;ENCODING=BASE64;VALUE=BINARY:SGVsbG8=",
     R"(["attach",{"fmttype":"text/plain","encoding":"BASE64"},"binary","SGVsbG8="])"},
    {"UTC offset", kStandard, "TZOFFSETFROM:-0500", R"(["tzoffsetfrom",{},"utc-offset","-05:00"])"},
    {"period", kStandard, "RDATE;VALUE=PERIOD:19970714T123000Z/PT1H,19970715T123000Z/19970715T133000Z",
     R"(["rdate",{},"period",["1997-07-14T12:30:00Z","PT1H"],["1997-07-15T12:30:00Z","1997-07-15T13:30:00Z"]])"},
};

// Goes from text to tree to jCal and looks for the property as a substring, so the rest of the
// document does not matter here; the whole layout is pinned by
// WritesOneComponentOrPropertyPerLine.
TEST(JCalExamples, TheTextFormsLineIsWrittenAsItsJCalProperty) {
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.name);
    const std::string jcal = writeJCal(readText(calendar(e.place, e.line)));
    // A line of its own, indented, the last of its component's or followed by a comma.
    const std::size_t at = jcal.find(" " + std::string(e.jcal));
    // An ASSERT and not an EXPECT, because the next step uses the position as an index.
    ASSERT_NE(at, std::string::npos) << jcal;
    // `at` is the space before the property, so one is added to step over it, and then the
    // property's length, which gives the character right behind its closing bracket.
    const char next = jcal[at + 1 + std::string(e.jcal).size()];
    EXPECT_TRUE(next == '\n' || next == ',') << jcal;
  }
}

// The opposite direction, judged by the tree: the jCal document and the text document around the
// same place must flatten to the same lines, with no report on the way.
TEST(JCalExamples, TheJCalPropertyIsReadAsTheTextFormsLine) {
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.name);
    const Read r = readJCal(jcalDocument(e.place, e.jcal));
    EXPECT_TRUE(r.whole);
    // gtest builds the message only when the check fails, so front() is not called on the empty
    // list of a good read.
    EXPECT_TRUE(r.kinds.empty()) << toUtf8(r.reports.front().Detail);
    // The same tree as the text reader's.
    EXPECT_EQ(r.lines, flatten(readText(calendar(e.place, e.line))));
  }
}

// Each bound, reached: what is reported and what is kept.
struct Bounded {
  // A case for one bound. The property is put into a fixed event, and the bound is set low enough
  // for a short value to reach it.
  const char* name;
  SiJCalBounds bounds;
  std::string property;  // in an event, between its UID and a SUMMARY "after"
  // In the order they are reported, as the vectors are compared whole.
  std::vector<DiagnosticKind> kinds;
  std::vector<std::string> kept;  // the event's properties but its UID
  // Whether Read answers true. Dropping or trimming a property does not make it false; here only
  // the nesting case does, where reading stops.
  bool whole;
};

// Takes the field as a pointer to member and leaves the other bounds at their defaults, so that a
// case can only run into the one it names, unless its input reaches a default too.
SiJCalBounds with(std::size_t SiJCalBounds::*field, std::size_t value) {
  SiJCalBounds b;
  b.*field = value;
  return b;
}

TEST(JCalBounds, EachBoundReportsAndKeepsWhatItSays) {
  using enum DiagnosticKind;
  // Stands behind the property under test. Its presence in `kept` shows that the reader found the
  // end of the bounded property and went on; in the nesting case it is missing, because nothing is
  // read after the stop.
  const std::string after = R"(["summary",{},"text","after"])";
  // In the nesting case the property's array is the fifth bracket deep, its first value bracket
  // the sixth and the next the seventh, over a bound of 6. Strings are counted in UTF-8 bytes: 16
  // digits and letters pass, while seven two-byte characters and a three-byte one make 17 and do
  // not. An overlong string or number, or too many parts in one value, costs the whole property;
  // too many values or parameters only cost the surplus, with one report, so "a,b,c" stays of five
  // values.
  const Bounded cases[] = {
      {"nesting", with(&SiJCalBounds::maxDepth, 6), R"(["x-dayevent",{},"boolean",[[[1]]]])", {JsonTooDeep, ComponentLeftOpen, ComponentLeftOpen}, {}, false},
      {"string", with(&SiJCalBounds::maxStringBytes, 16), R"(["location",{},"text","0123456789abcdefghij"])", {ValueTooLong}, {"SUMMARY:after"}, true},
      {"string cut within escapes", with(&SiJCalBounds::maxStringBytes, 16),
       R"(["location",{},"text","\u00e9\u00e9\u00e9\ud83d\ude80\ud83d\ude80\ud83d\ude80\"\\\n"])", {ValueTooLong}, {"SUMMARY:after"}, true},
      {"string cut within characters", with(&SiJCalBounds::maxStringBytes, 16),
       "[\"location\",{},\"text\",\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x80\"]", {ValueTooLong}, {"SUMMARY:after"}, true},
      {"parameter name", with(&SiJCalBounds::maxStringBytes, 16), R"(["location",{"x-0123456789abcdef":"v"},"text","a"])", {ValueTooLong}, {"SUMMARY:after"}, true},
      {"string at the bound", with(&SiJCalBounds::maxStringBytes, 16), R"(["location",{},"text","0123456789abcdef"])", {}, {"LOCATION:0123456789abcdef", "SUMMARY:after"}, true},
      {"number", with(&SiJCalBounds::maxStringBytes, 16), R"(["priority",{},"integer",12345678901234567890123])", {ValueTooLong}, {"SUMMARY:after"}, true},
      {"values", with(&SiJCalBounds::maxPropertyValues, 3), R"(["categories",{},"text","a","b","c","d",["e"]])", {TooManyValues}, {"CATEGORIES:a,b,c", "SUMMARY:after"}, true},
      {"parameters", with(&SiJCalBounds::maxParameters, 2), R"(["location",{"a":"1","b":"2","c":"3"},"text","x"])", {TooManyParameters}, {"LOCATION;A=1;B=2:x", "SUMMARY:after"}, true},
      {"parameter values", with(&SiJCalBounds::maxParameterValues, 2), R"(["location",{"a":["1","2","3"]},"text","x"])", {TooManyParameters}, {"LOCATION;A=1,2:x", "SUMMARY:after"}, true},
      {"parts of a rule", with(&SiJCalBounds::maxValueParts, 4), R"(["rrule",{},"recur",{"freq":"DAILY","byday":["MO","TU","WE","TH"]}])", {TooManyValues}, {"SUMMARY:after"}, true},
      {"parts of a period", with(&SiJCalBounds::maxValueParts, 1), R"(["exdate",{},"period",["1997-07-14T12:30:00Z","PT1H"]])", {TooManyValues}, {"SUMMARY:after"}, true},
  };
  for (const Bounded& c : cases) {
    SCOPED_TRACE(c.name);
    // The document is built without a line break, which the check of the report lines below relies
    // on.
    const Read r = readJCal(R"(["vcalendar",[],[["vevent",[["uid",{},"text","u"],)" + c.property + "," + after + "],[]]]]", c.bounds);
    EXPECT_EQ(r.whole, c.whole);
    EXPECT_EQ(r.kinds, c.kinds);
    std::vector<std::string> kept;
    for (const std::string& line : linesUnder(r.tree, "/VCALENDAR/VEVENT/")) {
      // The UID is the same in each case and says nothing about the bound, so it is left out of
      // the comparison.
      if (line != "UID:u") kept.push_back(line);
    }
    EXPECT_EQ(kept, c.kept);
    // An escaped \n inside a JSON string is two characters and no new line, so the count must
    // still be 1 after the case that has one.
    for (const SiDiagnostic& d : r.reports) EXPECT_EQ(d.Line, 1u);
  }
}

// What has no jCal shape at its place, and the frame of the document: what is reported, what
// survives.
struct Shape {
  // Unlike Bounded, a case here gives the entire document, because the frame around the calendar
  // is under test as well.
  const char* name;
  std::string json;
  std::vector<DiagnosticKind> kinds;
  // All flattened lines, components included, so a component that should have vanished, or a
  // calendar that had to be made, shows up too.
  std::vector<std::string> lines;
  // False where the JSON itself could not be read to its end; a readable document with unfit parts
  // still counts as whole.
  bool whole;
};

TEST(JCalShapes, WhatHasNoJCalShapeIsLeftOutAndReadingGoesOn) {
  using enum DiagnosticKind;
  // Comes after the case's own property in event(), so that its survival proves reading went on
  // within the same event.
  const std::string uid = R"(["uid",{},"text","u"])";
  // With no second argument the component array is empty. The properties argument must not be
  // empty, since a comma follows it.
  auto event = [&](const std::string& properties, const std::string& components = "") {
    return R"(["vcalendar",[],[["vevent",[)" + properties + "," + uid + "],[" + components + "]]]]";
  };
  const std::vector<std::string> justUid = {"/VCALENDAR", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/UID:u"};
  // What is lost is the smallest unit that has no shape: a bad parameter leaves its property
  // standing, a bad property leaves its event, and an event whose components are no array goes
  // while the VTODO after it stays. An unknown component is reported once, whatever it holds. The
  // text cut at 70 characters ends right after the "text" of the UID property, so SUMMARY, already
  // closed, is kept, the half-read UID is not, and event and calendar are each reported as left
  // open.
  const Shape cases[] = {
      {"a property that is no array", event(R"("summary")"), {NotJCal}, justUid, true},
      {"parameters that are no object", event(R"(["summary",[],"text","x"])"), {NotJCal}, justUid, true},
      {"a type that is no string", event(R"(["summary",{},5,"x"])"), {NotJCal}, justUid, true},
      {"a property without its type", event(R"(["summary",{}])"), {NotJCal}, justUid, true},
      {"null", event(R"(["summary",{},"text",null])"), {NotJCal}, justUid, true},
      {"an object in a text", event(R"(["summary",{},"text",["a",{"b":1}]])"), {NotJCal}, justUid, true},
      {"a parameter that is an object", event(R"(["summary",{"cn":{"a":1},"x-b":"2"},"text","x"])"), {NotJCal},
       {"/VCALENDAR", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/SUMMARY;X-B=2:x", "/VCALENDAR/VEVENT/UID:u"}, true},
      {"an event's property the grammar does not name, kept verbatim", event(R"(["x-unknown",{"x-p":"1"},"unknown","a\\,b"])"), {},
       {"/VCALENDAR", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/X-UNKNOWN;X-P=1:a\\\\\\,b", "/VCALENDAR/VEVENT/UID:u"}, true},
      {"a component the grammar does not name, with all it holds", event(R"(["summary",{},"text","x"])",
       R"(["vjournal",[["summary",{},"text","j"]],[["valarm",[[[[{"deep":[1]}]]]],[]]]])"),
       {UnknownComponent}, {"/VCALENDAR", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/SUMMARY:x", "/VCALENDAR/VEVENT/UID:u"}, true},
      {"components that are no array", R"(["vcalendar",[],[["vevent",[],{}],["vtodo",[["uid",{},"text","t"]],[]]]])", {NotJCal},
       {"/VCALENDAR", "/VCALENDAR/VTODO", "/VCALENDAR/VTODO/UID:t"}, true},
      {"an element after the components", R"(["vcalendar",[],[],"x"])", {NotJCal}, {"/VCALENDAR"}, true},
      {"names in any case", R"(["VCALENDAR",[],[["vEvent",[["UID",{"X-A":"1"},"TEXT","u"]],[]]]])", {},
       {"/VCALENDAR", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/UID;X-A=1:u"}, true},
      {"a list of calendars", "[" + event(R"(["summary",{},"text","1"])") + "," + event(R"(["summary",{},"text","2"])") + "]", {},
       {"/VCALENDAR", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/SUMMARY:1", "/VCALENDAR/VEVENT/UID:u", "/VCALENDAR",
        "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/SUMMARY:2", "/VCALENDAR/VEVENT/UID:u"}, true},
      {"no calendar at all", "[]", {}, {}, true},
      {"events outside a calendar", R"([["vevent",[["uid",{},"text","1"]],[]],["vevent",[["uid",{},"text","2"]],[]]])",
       {OutsideCalendar, OutsideCalendar},
       {"/VCALENDAR", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/UID:1", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/UID:2"}, true},
      {"a byte order mark", "\xEF\xBB\xBF" + event(R"(["summary",{},"text","x"])"), {},
       {"/VCALENDAR", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/SUMMARY:x", "/VCALENDAR/VEVENT/UID:u"}, true},
      {"cut short: what was whole is kept, what was open closed", event(R"(["summary",{},"text","x"])").substr(0, 70),
       {JsonNotRead, ComponentLeftOpen, ComponentLeftOpen}, {"/VCALENDAR", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/SUMMARY:x"}, false},
      {"invalid UTF-8", event("[\"summary\",{},\"text\",\"\xC3\x28\"]"), {JsonNotRead, ComponentLeftOpen, ComponentLeftOpen},
       {"/VCALENDAR", "/VCALENDAR/VEVENT"}, false},
      {"trailing text", R"(["vcalendar",[],[]] x)", {JsonNotRead}, {"/VCALENDAR"}, false},
      {"iCalendar text", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", {JsonNotRead}, {}, false},
      {"an object", R"({"vcalendar":[]})", {JsonNotRead}, {}, false},
      {"an empty document", "", {JsonNotRead}, {}, false},
      {"a malformed typed value", event(R"(["priority",{},"integer","high"])"), {MalformedValue},
       {"/VCALENDAR", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/PRIORITY:high", "/VCALENDAR/VEVENT/UID:u"}, true},
  };
  for (const Shape& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = readJCal(c.json);
    EXPECT_EQ(r.whole, c.whole);
    // Order and number both count, so a second report for the same fault fails the case.
    EXPECT_EQ(r.kinds, c.kinds);
    EXPECT_EQ(r.lines, c.lines);
  }
}

TEST(JCalReader, ReportsCarryTheLineAndTheContextHearsOfEachComponent) {
  RecordingServiceContext context;
  SiPropertySequence tree;
  // A calendar's property the grammar does not name is reported (an event would keep it).
  const std::string json = "[\"vcalendar\",\n [[\"prodid\",{},\"text\",\"p\"],\n  [\"x-no\",{},\"text\",\"x\"]],\n [[\"vevent\",\n  [[\"uid\",{},\"text\",\"u\"]],\n  []]]]";
  EXPECT_TRUE(SiJCalReader::Read(createMemoryInputStream(json), tree, &context));
  ASSERT_EQ(context.diagnostics.entries.size(), 1u);
  EXPECT_EQ(context.diagnostics.entries[0].Line, 3u);
  // Reported in capitals although the document has it in lower case.
  EXPECT_EQ(context.diagnostics.entries[0].Name, u"X-NO");
  // The read begins, two components and the document are read, the read ends.
  EXPECT_EQ(context.actions, (std::vector<ScheduleProcessAction>{ReadBegins, ComponentRead, ComponentRead, ComponentRead, ReadEnds}));
}

TEST(JCalReader, StopsAtTheCancelFlagWithWhatItRead) {
  RecordingServiceContext context;
  // The flag is raised from inside the read, at the first component completed, which is the first
  // event; the calendar around it is still open at that moment.
  context.listener = [&](const ScheduleProcessRecordEvent& e) {
    if (e.Action == ComponentRead) context.cancelled = true;
  };
  SiPropertySequence tree;
  const std::string json = R"(["vcalendar",[],[["vevent",[["uid",{},"text","1"]],[]],["vevent",[["uid",{},"text","2"]],[]]]])";
  // Cancelling is not a failure: Read still answers true, and the calendar that was open is kept
  // without a ComponentLeftOpen report, unlike in a document cut short.
  EXPECT_TRUE(SiJCalReader::Read(createMemoryInputStream(json), tree, &context));
  EXPECT_EQ(flatten(tree), (std::vector<std::string>{"/VCALENDAR", "/VCALENDAR/VEVENT", "/VCALENDAR/VEVENT/UID:1"}));
  EXPECT_TRUE(context.diagnostics.entries.empty());
}

TEST(JCalWriter, WritesOneComponentOrPropertyPerLine) {
  const std::string jcal = writeJCal(readText(calendar(kAlarm, "TRIGGER:-PT15M")));
  // Compared byte by byte. An empty list stays "[]" on one line, a filled one opens over several,
  // each level is indented by two spaces and the document ends in a line feed. The search in
  // TheTextFormsLineIsWrittenAsItsJCalProperty leans on this layout.
  EXPECT_EQ(jcal,
            "[\"vcalendar\",\n"
            "  [],\n"
            "  [\n"
            "    [\"vevent\",\n"
            "      [\n"
            "        [\"uid\",{},\"text\",\"u\"]\n"
            "      ],\n"
            "      [\n"
            "        [\"valarm\",\n"
            "          [\n"
            "            [\"action\",{},\"text\",\"AUDIO\"],\n"
            "            [\"trigger\",{},\"duration\",\"-PT15M\"]\n"
            "          ],\n"
            "          []\n"
            "        ]\n"
            "      ]\n"
            "    ]\n"
            "  ]\n"
            "]\n");
}

TEST(JCalWriter, SeveralCalendarsMakeAListAndNoneAnEmptyOne) {
  const SiPropertySequence two = readText(calendar(kEvent, "SUMMARY:1") + calendar(kEvent, "SUMMARY:2"));
  const std::string jcal = writeJCal(two);
  // rfind with position 0 can match only at the start, so this is a prefix test: the outer list
  // opens first and each calendar moves in by one level, whereas a single calendar is written
  // without the list.
  EXPECT_EQ(jcal.rfind("[\n  [\"vcalendar\",\n", 0), 0u) << jcal;
  EXPECT_EQ(readJCal(jcal).lines, flatten(two));
  EXPECT_EQ(writeJCal(SiPropertySequence()), "[]\n");
  // The empty list has to come back as an empty tree, not as a calendar without content.
  EXPECT_TRUE(readJCal("[]\n").tree.vector().empty());
}

TEST(JCalWriter, PlainTextGoesOutAsItIsAndAListEntryByEntry) {
  SiPropertySequence tree = readText(calendar(kEvent, "SUMMARY:x"));
  // A reference into the tree, not a copy, so the changes below are what writeJCal() sees. The
  // event is entry 0 because calendar() writes no calendar properties before it.
  SiiCalendarProperty& event = (*tree.vector()[0].children()).vector()[0];
  for (SiiCalendarProperty& p : event.children()->vector()) {
    // The backslash is a real character of the text here. It must not be taken for an iCalendar
    // escape of the comma, so it comes out doubled by JSON's escaping alone, and the line feed
    // comes out as \n.
    if (p.Name == u"SUMMARY") p.ValueText = u"a\\, b;c\nd";
  }
  // Only the name and the text are set, no typed value, so the writer has to split "x y,z" at the
  // comma itself to give the two strings "x y" and "z".
  SiiCalendarProperty categories;
  categories.Name = u"CATEGORIES";
  categories.ValueText = u"x y,z";
  // Appending may move the event's properties in memory, so it waits until the loop holding
  // references to them is over; `event` itself lies in the calendar's vector and stays valid.
  event.children()->vector().push_back(categories);
  const std::string jcal = writeJCal(tree);
  EXPECT_NE(jcal.find(R"(["summary",{},"text","a\\, b;c\nd"])"), std::string::npos) << jcal;
  EXPECT_NE(jcal.find(R"(["categories",{},"text","x y","z"])"), std::string::npos) << jcal;
}

TEST(JCalWriter, ALoneSurrogateGoesOutAsAReplacementCharacter) {
  SiPropertySequence tree = readText(calendar(kEvent, "SUMMARY:x"));
  SiiCalendarProperty& event = (*tree.vector()[0].children()).vector()[0];
  for (SiiCalendarProperty& p : event.children()->vector()) {
    // 0xD800 is the first half of a surrogate pair, but "b" follows instead of a second half. The
    // rocket after it is a proper pair and must come through untouched.
    if (p.Name == u"SUMMARY") p.ValueText = std::u16string(u"a") + char16_t(0xD800) + u"b\U0001F680";
  }
  const std::string jcal = writeJCal(tree);
  // EF BF BD is U+FFFD in UTF-8. The literal is split before "b" because b is a hex digit and
  // would otherwise be read as part of the \xBD escape.
  EXPECT_NE(jcal.find("\"a\xEF\xBF\xBD" "b\xF0\x9F\x9A\x80\""), std::string::npos) << jcal;
  // The reader refuses invalid UTF-8, so a whole read also shows that no half surrogate was
  // encoded into the output.
  EXPECT_TRUE(readJCal(jcal).whole);
}

// Both directions run here without a service context, so the format has to work when there is
// nobody to report to.
TEST(JCalFormat, ReadsWhatItWritesThroughTheFormatInterface) {
  SiJCalFormat format;
  const SiPropertySequence tree = readText(calendar(kEvent, "SUMMARY:x"));
  Reference<XOutputStream> out = createMemoryOutputStream();
  EXPECT_TRUE(format.WriteICalendarTo(out, tree, nullptr));
  SiPropertySequence back;
  EXPECT_TRUE(format.ReadItemsFrom(createMemoryInputStream(memoryStreamBytes(out)), back, nullptr));
  EXPECT_EQ(flatten(back), flatten(tree));
  RecordingServiceContext context;
  // `back` still holds the tree of the read before, and its content after this failure is not
  // checked. Nothing had been opened when the JSON broke off, so JsonNotRead is the sole report.
  EXPECT_FALSE(format.ReadItemsFrom(createMemoryInputStream("{"), back, &context));
  EXPECT_EQ(context.diagnostics.kinds(), std::vector<DiagnosticKind>{DiagnosticKind::JsonNotRead});
}

}  // namespace
}  // namespace si::test
