// The xCal (RFC 6321) writer: the elements it writes for each kind of value and parameter,
// and trees that read back as the text form reads them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "XmlSupport.h"
#include "engine/SiGrammar.h"
#include "engine/SiTextFormat.h"
#include "engine/SiValueDataType.h"
#include "engine/SiValueFormat.h"
#include "engine/SiiCalendarContainer.h"

namespace si {
namespace {

using namespace si::testing;

// xCal lists a component's properties before its components, and its reader adds VALUE
// after the other parameters.
SiPropertySequence normalised(const SiPropertySequence& level) {
  // Both sides of a comparison go through this, so the two differences in order vanish while other
  // differences remain.
  std::vector<SiiCalendarProperty> properties;
  std::vector<SiiCalendarProperty> components;
  for (const SiiCalendarProperty& original : level) {
    SiiCalendarProperty node = original;
    if (const SiPropertySequence* children = node.children()) {
      // The children belong to the node's present value; the sorted copy is complete before the
      // assignment replaces that value.
      node.Value = Any(normalised(*children));
      components.push_back(std::move(node));
      continue;
    }
    std::vector<SiParameter> parameters;
    std::vector<SiParameter> value;
    // Splits in two and keeps the order within each part: VALUE, TZID, X-A becomes TZID, X-A,
    // VALUE.
    for (const SiParameter& p : node.Parameters) (p.Name == u"VALUE" ? value : parameters).push_back(p);
    parameters.insert(parameters.end(), value.begin(), value.end());
    node.Parameters = SiCompactVector<SiParameter>(std::move(parameters));
    properties.push_back(std::move(node));
  }
  properties.insert(properties.end(), components.begin(), components.end());
  return SiPropertySequence(std::move(properties));
}

// The tests read iCalendar text into a tree with readText, write that tree, or one built by hand,
// with writeXCal, and then either search the compacted XML for fragments or import it again and
// compare trees.
class XCalExportTest : public XmlTest {
 protected:
  SiPropertySequence readText(const std::string& text) {
    SiTextFormat format;
    SiPropertySequence tree;
    // EXPECT, because ASSERT needs a function returning void; after a failed read the test goes on
    // with whatever the tree holds.
    EXPECT_TRUE(format.ReadItemsFrom(createMemoryInputStream(text), tree, nullptr));
    return tree;
  }
  // The context may be left null; the test of diagnostics passes one to see what the writer
  // reports.
  std::string writeXCal(const SiPropertySequence& tree, SiFormatContext* context = nullptr) {
    SiiCalendarXML format(sm_, SiiCalendarXML::Dialect::XCal);
    Reference<XOutputStream> out = createMemoryOutputStream();
    EXPECT_TRUE(format.WriteICalendarTo(out, tree, context));
    return memoryStreamBytes(out);
  }
  // Each line in `event` must bring its own CRLF, since END:VEVENT is appended directly after it.
  static std::string calendar(const std::string& event) {
    return "BEGIN:VCALENDAR\r\nPRODID:-//t//t//EN\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:u1\r\n" + event +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
  }
  // Without the indentation the writer puts between elements.
  static std::string compact(std::string xml) {
    std::string out;
    bool inTag = false;
    for (std::size_t i = 0; i < xml.size(); ++i) {
      const char c = xml[i];
      if (c == '<') inTag = true;
      if (c == '>') inTag = false;
      // Outside a tag, a blank or line break goes when a <, a blank or a line break follows: in
      // "\n  <uid>" all three characters go. The blank in "A B" and the line break before "next"
      // stay, but a text's blank just before its end tag would go too, so round trips use the XML
      // uncompacted.
      if (!inTag && (c == '\n' || c == ' ') && (i + 1 < xml.size()) && (xml[i + 1] == '<' || xml[i + 1] == ' ' || xml[i + 1] == '\n')) continue;
      out += c;
    }
    return out;
  }
};

TEST_F(XCalExportTest, WritesTheDocumentFrameInTheXCalNamespace) {
  const std::string xml = compact(writeXCal(readText(calendar("SUMMARY:x\r\n"))));
  // The calendar's properties come in a <properties> element ahead of <components>, with the value
  // wrapped in an element naming its type.
  EXPECT_NE(xml.find("<icalendar xmlns=\"urn:ietf:params:xml:ns:icalendar-2.0\"><vcalendar><properties><prodid>"
                     "<text>-//t//t//EN</text></prodid>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("</properties><components><vevent><properties><uid><text>u1</text></uid>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("</vevent></components></vcalendar></icalendar>"), std::string::npos) << xml;
}

// Each kind of value as its typed element, in RFC 6321's forms.
TEST_F(XCalExportTest, WritesEachValueAsItsTypedElement) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // VALUE=DATE is not written as a parameter, as the element <date> already says it, while TZID
  // stays one and its time has no Z. Lists repeat the element: two dates in EXDATE give two
  // <date-time>, three days in BYDAY give three <byday>. DELEGATED-FROM and SENT-BY are typed as
  // calendar addresses, CN and LANGUAGE as text.
  const Case cases[] = {
      {"SUMMARY:a\\, b\\; c\\\\d\\nnext", "<summary><text>a, b; c\\d\nnext</text></summary>"},
      {"DTSTART;TZID=Europe/Berlin:20250303T083000",
       "<dtstart><parameters><tzid><text>Europe/Berlin</text></tzid></parameters>"
       "<date-time>2025-03-03T08:30:00</date-time></dtstart>"},
      {"DTSTART;VALUE=DATE:20250303", "<dtstart><date>2025-03-03</date></dtstart>"},
      {"DTEND:20250303T100000Z", "<dtend><date-time>2025-03-03T10:00:00Z</date-time></dtend>"},
      {"EXDATE:20250310T083000Z,20250317T083000Z",
       "<exdate><date-time>2025-03-10T08:30:00Z</date-time><date-time>2025-03-17T08:30:00Z</date-time></exdate>"},
      {"RRULE:FREQ=WEEKLY;UNTIL=20250328T235959Z;BYDAY=MO,WE,-1FR;WKST=MO",
       "<rrule><recur><freq>WEEKLY</freq><until>2025-03-28T23:59:59Z</until><byday>MO</byday><byday>WE</byday>"
       "<byday>-1FR</byday><wkst>MO</wkst></recur></rrule>"},
      {"PRIORITY:3", "<priority><integer>3</integer></priority>"},
      {"ATTENDEE;DELEGATED-FROM=\"mailto:b@x.org\";SENT-BY=\"mailto:c@x.org\";LANGUAGE=de;CN=A B:mailto:a@x.org",
       "<attendee><parameters><delegated-from><cal-address>mailto:b@x.org</cal-address></delegated-from>"
       "<sent-by><cal-address>mailto:c@x.org</cal-address></sent-by><language><text>de</text></language>"
       "<cn><text>A B</text></cn></parameters><cal-address>mailto:a@x.org</cal-address></attendee>"},
      {"X-DAYEVENT:TRUE", "<x-dayevent><boolean>true</boolean></x-dayevent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string xml = compact(writeXCal(readText(calendar(std::string(c.line) + "\r\n"))));
    EXPECT_NE(xml.find(c.expected), std::string::npos) << xml;
  }
}

// A built tree's list of texts: one element per entry, split at its commas, each entry as
// plain text; structured values from their parts.
TEST_F(XCalExportTest, WritesBuiltListsAndStructuredValuesPartByPart) {
  // The value is given unescaped. Its comma separates two categories, while the semicolon and the
  // backslash belong to the second; the comma in UID separates nothing, because UID is a single
  // text.
  SiiCalendarProperty categories = leaf(u"CATEGORIES", u"work,a;b\\c");
  const SiPropertySequence tree{component(u"VCALENDAR", {component(u"VEVENT", {leaf(u"UID", u"u,v"), categories})})};
  const std::string xml = compact(writeXCal(tree));
  EXPECT_NE(xml.find("<uid><text>u,v</text></uid>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<categories><text>work</text><text>a;b\\c</text></categories>"), std::string::npos) << xml;
  // Compared without normalised(): no level here mixes properties with components, and there are
  // no parameters to reorder.
  EXPECT_TRUE(importXml(writeXCal(tree)) == tree);
}

TEST_F(XCalExportTest, TriggersAndOffsetsTakeTheirForms) {
  const std::string text =
      "BEGIN:VCALENDAR\r\nPRODID:p\r\nVERSION:2.0\r\nBEGIN:VTIMEZONE\r\nTZID:Z\r\nBEGIN:STANDARD\r\n"
      "DTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:-013015\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
      "BEGIN:VEVENT\r\nUID:u\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:-PT15M\r\nEND:VALARM\r\n"
      "END:VEVENT\r\nEND:VCALENDAR\r\n";
  const std::string xml = compact(writeXCal(readText(text)));
  // +0200 gains a colon and no seconds; -013015 below has seconds and keeps them as a third part.
  EXPECT_NE(xml.find("<tzoffsetfrom><utc-offset>+02:00</utc-offset></tzoffsetfrom>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<tzoffsetto><utc-offset>-01:30:15</utc-offset></tzoffsetto>"), std::string::npos) << xml;
  // The trigger names no VALUE, so it is written as a duration; RELATED stays a parameter.
  EXPECT_NE(xml.find("<trigger><parameters><related><text>END</text></related></parameters>"
                     "<duration>-PT15M</duration></trigger>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<vtimezone><properties><tzid><text>Z</text></tzid></properties><components><standard>"),
            std::string::npos)
      << xml;
}

// Written and read back, a tree is the tree its text form reads as (the order of properties
// before components and of VALUE after the other parameters aside).
TEST_F(XCalExportTest, TreesReadBackAsTheTextFormReadsThem) {
  // Chosen for what could get lost on the way: escaped separators, markup within a text, a quoted
  // name holding a comma, a list of dates, and a trigger whose VALUE departs from the duration it
  // would otherwise be.
  const std::string text = calendar(
      "SUMMARY;LANGUAGE=en:semi\\; colon: comma\\, back\\\\slash\\nline\r\n"
      "DESCRIPTION;ALTREP=\"http://x.org/d\":<b>&amp;</b>\r\n"
      "DTSTART;VALUE=DATE:20250303\r\n"
      "DTEND;VALUE=DATE:20250304\r\n"
      "EXDATE;VALUE=DATE:20250310,20250317\r\n"
      "RRULE:FREQ=WEEKLY;COUNT=5;INTERVAL=2;BYDAY=MO,2TU\r\n"
      "RECURRENCE-ID;TZID=Europe/Berlin:20250305T083000\r\n"
      "STATUS:CONFIRMED\r\n"
      "CATEGORIES:one,two\r\n"
      "ATTENDEE;ROLE=CHAIR;RSVP=TRUE;CN=\"Doe, J\":mailto:j@x.org\r\n"
      "X-DAYEVENT:FALSE\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:r\r\nTRIGGER;VALUE=DATE-TIME:20250302T080000Z\r\nEND:VALARM\r\n");
  const SiPropertySequence tree = readText(text);
  const SiPropertySequence back = importXml(writeXCal(tree));
  // Stops the test here, because the code below reads element 0.
  ASSERT_EQ(back.getLength(), 1);
  EXPECT_TRUE(normalised(tree) == normalised(back));
  // Node by node, for a readable failure.
  const SiPropertySequence treeInOrder = normalised(tree);
  const SiPropertySequence backInOrder = normalised(back);
  const SiPropertySequence& a = kids(treeInOrder[0]);
  const SiPropertySequence& b = kids(backInOrder[0]);
  ASSERT_EQ(a.getLength(), b.getLength());
  for (std::int32_t i = 0; i < a.getLength(); ++i) {
    // Skips the calendar's own properties, which the comparison of whole trees above covers.
    if (a[i].children() == nullptr) continue;
    const SiPropertySequence& ea = kids(a[i]);
    const SiPropertySequence& eb = kids(b[i]);
    // Equal name lists also mean equal lengths, which the loop over k needs for indexing eb.
    ASSERT_EQ(names(ea), names(eb));
    for (std::int32_t k = 0; k < ea.getLength(); ++k) {
      SCOPED_TRACE(toUtf8(ea[k].Name));
      // Compared as UTF-8 so that a failure prints the two texts.
      EXPECT_EQ(toUtf8(ea[k].ValueText), toUtf8(eb[k].ValueText));
      EXPECT_TRUE(ea[k].Value == eb[k].Value);
      EXPECT_TRUE(ea[k].Parameters == eb[k].Parameters);
    }
  }
}

// A parameter name that is no XML name would make the writer refuse the whole document.
TEST_F(XCalExportTest, ParameterNamesThatAreNoXmlNamesAreLeftOutAndReported) {
  // 9X-P starts with a digit, which an XML name may not. X-OK beside it shows that just the one
  // parameter is dropped, not the property or its other parameters.
  SiiCalendarProperty summary = leaf(u"SUMMARY", u"s", {SiParameter{u"9X-P", {u"v"}}, SiParameter{u"X-OK", {u"w"}}});
  const SiPropertySequence tree{component(u"VCALENDAR", {component(u"VEVENT", {leaf(u"UID", u"u"), summary})})};
  TestService service;
  const std::string xml = compact(writeXCal(tree, &service));
  // Searched in lower case, the form in which the writer puts names into elements.
  EXPECT_EQ(xml.find("9x-p"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<summary><parameters><x-ok><text>w</text></x-ok></parameters><text>s</text></summary>"),
            std::string::npos)
      << xml;
  // One entry for the one dropped parameter; X-OK must not be reported.
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::ParameterNotWritten), 1u);
}

}  // namespace
}  // namespace si
