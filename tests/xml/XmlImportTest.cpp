// The XML import: documents to trees, what is left out, and every way a read can end.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "XmlSupport.h"
#include "xml/AttributeListImpl.h"

namespace si {
namespace {

using enum ScheduleProcessAction;

using namespace si::testing;

class XmlImport : public XmlTest {};

std::string doc(const std::string& inside) {
  return "<?xml version=\"1.0\"?>\n<iCalendar><ical prodid=\"-//P//EN\" version=\"2.0\">" + inside +
         "</ical></iCalendar>";
}

// The event of a one-event document.
const SiiCalendarProperty& onlyEvent(const SiPropertySequence& tree) {
  static const SiiCalendarProperty none;
  if (tree.getLength() != 1) {
    ADD_FAILURE() << "calendars: " << tree.getLength();
    return none;
  }
  for (const auto& n : kids(tree[0])) {
    if (n.Name == u"BEGIN" && n.ValueText == u"VEVENT") return n;
  }
  ADD_FAILURE() << "no event";
  return none;
}

// A document handler may hear another parser, whose attribute lists offer no reading in
// place: they are read through their copies, with the same tree as the parser service gives.
TEST_F(XmlImport, ReadsAttributeListsWithoutInPlaceReading) {
  const SiPropertySequence viaParser = importXml(
      doc("<event><start TZID=\"Europe/Berlin\" x-own=\"v\" bogus=\"b\">20240101T100000</start></event>"));
  auto list = [](std::vector<std::pair<std::u16string, std::u16string>> entries) {
    auto a = make<AttributeListImpl>();
    for (auto& [name, value] : entries) a->addAttribute(name, u"CDATA", value);
    return Reference<XAttributeList>(a.get());
  };
  auto importer = make<SiXMLImport>(nullptr);
  importer->startDocument();
  importer->startElement(u"iCalendar", list({}));
  importer->startElement(u"ical", list({{u"prodid", u"-//P//EN"}, {u"version", u"2.0"}}));
  importer->startElement(u"event", list({}));
  importer->startElement(u"start", list({{u"TZID", u"Europe/Berlin"}, {u"x-own", u"v"}, {u"bogus", u"b"}}));
  importer->characters(u"20240101T100000");
  for (const char16_t* name : {u"start", u"event", u"ical", u"iCalendar"}) importer->endElement(name);
  importer->endDocument();
  const SiPropertySequence tree = importer->takeResult();
  EXPECT_EQ(tree, viaParser);
  const auto& start = kids(onlyEvent(tree))[0];
  ASSERT_EQ(start.Parameters.size(), 2u);
  EXPECT_EQ(start.Parameters[0].Name, u"TZID");
  EXPECT_EQ(start.Parameters[1].Name, u"X-OWN");
  EXPECT_EQ(start.Parameters[1].Values, (SiParameterValues{u"v"}));
}

TEST_F(XmlImport, ReadsBackWhatTheExportWrote) {
  const SiPropertySequence written{component(
      u"VCALENDAR",
      {leaf(u"PRODID", u"-//P//EN"), leaf(u"VERSION", u"2.0"),
       component(u"VEVENT", {leaf(u"SUMMARY", u"Tea, cake; more\nlines & <xml>"),
                             leaf(u"DTSTART", u"20240101T100000", {{u"TZID", {u"Europe/Berlin"}}}),
                             leaf(u"CATEGORIES", u"Work, Home")})})};
  TestService service;
  const SiPropertySequence tree = importXml(exportXml(written), &service);
  ASSERT_EQ(tree.getLength(), 1);
  EXPECT_EQ(tree[0].ValueText, u"VCALENDAR");
  EXPECT_EQ(names(kids(tree[0])), (std::vector<std::string>{"PRODID", "VERSION", "VEVENT"}));
  const auto& event = kids(kids(tree[0])[2]);
  EXPECT_EQ(names(event), (std::vector<std::string>{"SUMMARY", "DTSTART", "CATEGORIES"}));
  // Fault 5: text escapes resolved exactly once, as the text reader resolves them.
  EXPECT_EQ(event[0].ValueText, u"Tea, cake; more\nlines & <xml>");
  EXPECT_FALSE(event[0].Value.hasValue());  // a text value is held once, in ValueText
  ASSERT_EQ(event[1].Parameters.size(), 1u);
  EXPECT_EQ(event[1].Parameters[0].Name, u"TZID");
  EXPECT_EQ(event[1].Parameters[0].Values, (SiParameterValues{u"Europe/Berlin"}));
  // The XML reader gives times their kind as the text reader does: zoned by its TZID.
  ASSERT_NE(event[1].Value.get<SiTimeValue>(), nullptr);
  EXPECT_EQ(event[1].Value.get<SiTimeValue>()->Value.date.Year, 2024);
  EXPECT_EQ(event[1].Value.get<SiTimeValue>()->Kind, SiTimeKind::Zoned);
  EXPECT_EQ(event[1].Value.get<SiTimeValue>()->Zone, u"Europe/Berlin");
  EXPECT_EQ(event[2].ValueText, u"Work,Home");
  // Listeners: the start, one per closed component, the end.
  EXPECT_EQ(service.actions, (std::vector<ScheduleProcessAction>{ReadBegins, ComponentRead, ComponentRead, ReadEnds}));
  EXPECT_TRUE(service.diagnostics.entries.empty());
}

TEST_F(XmlImport, NamesAreMatchedAfterLowerCasing) {
  const auto tree = importXml(doc("<EVENT><SUMMARY>a</SUMMARY><Summary>b</Summary><x-dayevent>TRUE</x-dayevent>"
                                  "<x-other>y</x-other></EVENT>"));
  const auto& event = kids(onlyEvent(tree));
  // x-other is no property the grammar names: inside an event it is kept verbatim.
  EXPECT_EQ(names(event), (std::vector<std::string>{"SUMMARY", "SUMMARY", "X-DAYEVENT", "X-OTHER"}));
  ASSERT_EQ(event.getLength(), 4);
  EXPECT_EQ(event[3].ValueText, u"y");
  ASSERT_NE(event[2].Value.get<bool>(), nullptr);
  EXPECT_TRUE(*event[2].Value.get<bool>());
}

// The import remembers what a name maps to for at most kMaxXmlKnownNames distinct element and
// attribute names; the names after them (here written in ever new case forms of
// "description", each with its own extension attribute, then a summary) read the same.
TEST_F(XmlImport, NamesPastTheRememberedOnesReadTheSame) {
  const std::string base = "description";
  const int count = static_cast<int>(kMaxXmlKnownNames) + 100;
  std::string inside = "<event>";
  for (int i = 0; i < count; ++i) {
    std::string name = base;
    for (std::size_t k = 0; k < name.size(); ++k) {
      if ((i >> k) & 1) name[k] = static_cast<char>(name[k] - 'a' + 'A');
    }
    const std::string n = std::to_string(i);
    inside += "<" + name + " x-a" + n + "=\"v" + n + "\">t" + n + "</" + name + ">";
  }
  const auto tree = importXml(doc(inside + "<SUMMARY>s</SUMMARY></event>"));
  const auto& event = kids(onlyEvent(tree));
  ASSERT_EQ(event.getLength(), count + 1);
  EXPECT_EQ(event[count].Name, u"SUMMARY");
  EXPECT_EQ(event[count].ValueText, u"s");
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    SCOPED_TRACE(n);
    EXPECT_EQ(event[i].Name, u"DESCRIPTION");
    EXPECT_EQ(toUtf8(event[i].ValueText.str()), "t" + n);
    ASSERT_EQ(event[i].Parameters.size(), 1u);
    EXPECT_EQ(toUtf8(event[i].Parameters[0].Name.str()), "X-A" + n);
    EXPECT_EQ(event[i].Parameters[0].Values, (SiParameterValues{fromUtf8("v" + n)}));
  }
}

TEST_F(XmlImport, AttributesTextAndEncodingAsTheyStand) {
  const auto tree = importXml(doc("<event><attendee delto=\"a,b\" CN=\"A \\, B\" bogus=\"1\">\n mailto:x \n</attendee>"
                                  "<alarm><attach encoding=\"BASE64\" value=\"BINARY\">QUJD</attach></alarm></event>"));
  const auto& event = kids(onlyEvent(tree));
  ASSERT_EQ(event.getLength(), 2);
  ASSERT_EQ(event[0].Parameters.size(), 2u);
  EXPECT_EQ(event[0].Parameters[0].Values, (SiParameterValues{u"a,b"}));  // one value, commas inside
  EXPECT_EQ(event[0].Parameters[1].Name, u"CN");
  EXPECT_EQ(event[0].Parameters[1].Values, (SiParameterValues{u"A \\, B"}));  // attributes are raw
  EXPECT_EQ(event[0].ValueText, u"\n mailto:x \n");                            // text verbatim
  const auto& alarm = kids(event[1]);
  ASSERT_EQ(alarm.getLength(), 1);
  // Fault 4: ENCODING travels as "encoding".
  EXPECT_EQ(alarm[0].Parameters[0].Name, u"ENCODING");
}

// Fault 2: an element that maps but is not allowed at its place is dropped whole; it never
// becomes a node under another element's name or with another element's parameters. (Inside
// an event or a task such a property is kept verbatim instead, under its own name.)
TEST_F(XmlImport, ElementNotAllowedHereIsDropped) {
  TestService service;
  const auto tree = importXml(doc("<event><start tzid=\"Z\">20240101T100000</start><tzid>Europe/Paris</tzid>"
                                  "<alarm><url>http://x</url>\n<status>OK</status><action>AUDIO</action></alarm>"
                                  "<summary>s</summary></event>"),
                              &service);
  const auto& event = kids(onlyEvent(tree));
  EXPECT_EQ(names(event), (std::vector<std::string>{"DTSTART", "TZID", "VALARM", "SUMMARY"}));
  EXPECT_EQ(event[1].ValueText, u"Europe/Paris");
  EXPECT_EQ(event[3].Parameters.size(), 0u);
  EXPECT_EQ(names(kids(event[2])), (std::vector<std::string>{"ACTION"}));
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::ElementLeftOut), 2u);
  EXPECT_EQ(service.diagnostics.entries[0].Line, 2u);
}

// A typed value that holds none is no value, as in the text reader: the node keeps its text,
// and the diagnostic names the property.
TEST_F(XmlImport, MalformedTypedValueKeepsItsTextAndNoValue) {
  TestService service;
  const auto tree = importXml(doc("<event><start>x</start><summary>s</summary><start>20240101T1000</start></event>"),
                              &service);
  const auto& event = kids(onlyEvent(tree));
  ASSERT_EQ(names(event), (std::vector<std::string>{"DTSTART", "SUMMARY", "DTSTART"}));
  EXPECT_EQ(event[0].ValueText, u"x");
  EXPECT_FALSE(event[0].Value.hasValue());
  ASSERT_NE(event[2].Value.get<SiTimeValue>(), nullptr) << "a time without seconds still reads";
  EXPECT_EQ(event[2].Value.get<SiTimeValue>()->Value, DateTime(Date(1, 1, 2024), Time(10, 0, 0)));
  ASSERT_EQ(service.diagnostics.count(DiagnosticKind::MalformedValue), 1u);
  const SiDiagnostic& d = service.diagnostics.entries.back();
  EXPECT_EQ(d.Name, u"DTSTART");
  EXPECT_EQ(d.Detail, u"x");
}

// Fault 3: a component not allowed at its place is skipped with all inside it, and the
// enclosing level stays open.
TEST_F(XmlImport, ComponentNotAllowedHereIsSkippedWhole) {
  TestService service;
  const auto tree = importXml(doc("<journal><summary>j</summary><event><summary>inner</summary></event></journal>"
                                  "<event><summary>kept</summary><todo><summary>t</summary></todo>"
                                  "<uid>u</uid></event>"),
                              &service);
  ASSERT_EQ(tree.getLength(), 1);
  EXPECT_EQ(names(kids(tree[0])), (std::vector<std::string>{"PRODID", "VERSION", "VEVENT"}));
  EXPECT_EQ(names(kids(onlyEvent(tree))), (std::vector<std::string>{"SUMMARY", "UID"}));
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::ComponentLeftOut), 2u);
}

// Fault 6: categories belong to their event.
TEST_F(XmlImport, CategoriesDoNotLeakIntoTheNextEvent) {
  const auto tree = importXml(doc("<event><categories><item>A</item><item>B</item></categories></event>"
                                  "<event><categories></categories></event>"
                                  "<event><categories><item>C</item></categories></event>"
                                  "<event><categories>Legacy,Text</categories></event>"));
  const auto& cal = kids(tree[0]);
  ASSERT_EQ(cal.getLength(), 6);
  const char16_t* expected[] = {u"A,B", u"", u"C", u"Legacy,Text"};
  for (int i = 0; i < 4; ++i) {
    const auto& event = kids(cal[2 + i]);
    ASSERT_EQ(event.getLength(), 1);
    EXPECT_EQ(event[0].ValueText, expected[i]) << i;
  }
}

TEST_F(XmlImport, TextBetweenElementsIsDropped) {
  const auto tree = importXml(doc("<event>stray<summary>s</summary>more</event>"));
  const auto& event = kids(onlyEvent(tree));
  ASSERT_EQ(event.getLength(), 1);
  EXPECT_EQ(event[0].ValueText, u"s");
}

// Fault 1: the worker ends and is joined however the document ends.
TEST_F(XmlImport, DocumentWithoutTheDocumentElementEndsTheWorker) {
  const auto tree = importXml("<ical version=\"2.0\"><event><summary>s</summary></event></ical>");
  ASSERT_EQ(tree.getLength(), 1);
  EXPECT_EQ(names(kids(onlyEvent(tree))), (std::vector<std::string>{"SUMMARY"}));
}

TEST_F(XmlImport, EveryAbnormalEndLeavesTheTreeAndJoinsTheWorker) {
  struct Case {
    const char* name;
    std::string xml;
    std::int32_t code;
    std::function<void(TestService&)> arm;
  };
  const std::vector<Case> cases = {
      {"parse error inside an event", doc("<event><summary>s</summary><alarm></event>"), SiRealXMLImport::ParseError,
       nullptr},
      {"truncated inside an event", doc("<event><summary>s</summary>").substr(0, 60), SiRealXMLImport::ParseError,
       nullptr},
      {"cancel inside an event", doc("<event><summary>s</summary><uid>u</uid></event>"), SiRealXMLImport::SaxError,
       [](TestService& s) {
         s.listener = [&s](const ScheduleProcessRecordEvent&) { s.cancelled = true; };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestService service;
    if (c.arm) c.arm(service);
    SiPropertySequence tree{leaf(u"UNTOUCHED", u"x")};
    std::u16string message;
    EXPECT_EQ(SiRealXMLImport::Read(createMemoryInputStream(c.xml), tree, &service, sm_, &message), c.code);
    EXPECT_FALSE(message.empty());
    ASSERT_EQ(tree.getLength(), 1);
    EXPECT_EQ(tree[0].Name, u"UNTOUCHED");
  }
}

TEST_F(XmlImport, ListenerExceptionPassesThroughAfterTheWorkerIsJoined) {
  TestService service;
  int calls = 0;
  service.listener = [&calls](const ScheduleProcessRecordEvent& e) {
    if (e.Action == ScheduleProcessAction::ComponentRead && ++calls == 1) throw IllegalArgumentException(u"listener broke");
  };
  SiPropertySequence tree;
  EXPECT_THROW((void)SiRealXMLImport::Read(createMemoryInputStream(doc("<event><alarm></alarm></event>")), tree,
                                           &service, sm_),
               IllegalArgumentException);
  EXPECT_EQ(tree.getLength(), 0);
}

TEST_F(XmlImport, UnsafeDocumentsAreRefusedWithAClearMessage) {
  std::u16string message;
  importXml("<!DOCTYPE iCalendar [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><iCalendar><ical><event>"
            "<summary>&x;</summary></event></ical></iCalendar>",
            nullptr, SiRealXMLImport::ParseError, &message);
  EXPECT_NE(toUtf8(message).find("external entity"), std::string::npos) << toUtf8(message);
}

// RFC 6321: plain text stays as written, dates take their iCalendar form, a DATE value
// element gives VALUE=DATE, several values and BY parts join with commas.
TEST_F(XmlImport, Rfc6321ValuesTakeTheirICalendarForm) {
  std::ifstream in(std::string(SI_SOURCE_DIR) + "/fuzz/corpus/xml/xcal-rfc6321.xml");
  std::stringstream xml;
  xml << in.rdbuf();
  const SiPropertySequence tree = importXml(xml.str());
  const auto& event = kids(onlyEvent(tree));
  EXPECT_EQ(names(event),
            (std::vector<std::string>{"DTSTART", "RRULE", "SUMMARY", "CATEGORIES", "ATTENDEE", "EXDATE", "VALARM"}));
  ASSERT_EQ(event.getLength(), 7);
  EXPECT_EQ(event[0].ValueText, u"20060102");
  ASSERT_EQ(event[0].Parameters.size(), 2u);
  EXPECT_EQ(event[0].Parameters[1].Name, u"VALUE");
  ASSERT_NE(event[0].Value.get<SiTimeValue>(), nullptr);
  EXPECT_TRUE(event[0].Value.get<SiTimeValue>()->isDate());
  EXPECT_EQ(event[1].ValueText, u"FREQ=WEEKLY;UNTIL=20060202T000000Z;BYDAY=MO,WE");
  EXPECT_EQ(event[2].ValueText, u"a, b; c\\d");
  EXPECT_EQ(event[3].ValueText, u"one,two");
  EXPECT_EQ(event[4].Parameters.size(), 2u);
  EXPECT_EQ(event[5].ValueText, u"20060109T000000,20060111T000000");
  ASSERT_NE(event[5].Value.get<Sequence<SiTimeValue>>(), nullptr);
  EXPECT_EQ(event[5].Value.get<Sequence<SiTimeValue>>()->getLength(), 2);
  EXPECT_EQ(names(kids(event[6])), (std::vector<std::string>{"ACTION", "TRIGGER"}));
}

// A property text beyond the bound drops that property alone, and says so.
TEST_F(XmlImport, ValueBeyondTheBoundDropsItsPropertyOnly) {
  TestService service;
  auto importer = make<SiRealXMLImport>(&service);
  importer->setMaxValueLength(10);
  Reference<XParser> parser = createSaxParser();
  parser->setDocumentHandler(Reference<XDocumentHandler>(importer.get()));
  InputSource source;
  source.aInputStream = createMemoryInputStream(
      doc("<event><summary>0123456789A</summary><desc>short</desc><categories><item>0123456789AB</item>"
          "<item>ok</item></categories></event>"));
  parser->parseStream(source);
  parser->setDocumentHandler({});
  const SiPropertySequence tree = importer->takeResult();
  const auto& event = kids(onlyEvent(tree));
  EXPECT_EQ(names(event), (std::vector<std::string>{"DESCRIPTION", "CATEGORIES"}));
  ASSERT_EQ(event.getLength(), 2);
  EXPECT_EQ(event[1].ValueText, u"ok");
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::ValueTooLong), 2u);
}

// The worker thread: end markers, stop requests with entries queued, and destruction.
TEST(XmlImportThread, StopWithEntriesQueuedEndsTheWorker) {
  SiTypeRegistration types;
  for (int round = 0; round < 50; ++round) {
    SiPropertySequence result{leaf(u"OLD", u"")};
    {
      SiXMLImportThread worker(&result);
      ASSERT_TRUE(worker.create());
      for (int i = 0; i < 1000; ++i) {
        worker.setProperty(leaf(u"BEGIN", u"VCALENDAR"), SiXMLEntry::Open);
        worker.setProperty(leaf(u"X", u"y"), SiXMLEntry::Property);
      }
      if (round % 2 == 0) worker.flush();
      worker.terminate();
      worker.join();
    }  // and destroyed without hanging
  }
}

TEST(XmlImportThread, FinishKeepsWhatWasQueuedAndClosesOpenLevels) {
  SiTypeRegistration types;
  SiPropertySequence result;
  SiXMLImportThread worker(&result);
  ASSERT_TRUE(worker.create());
  worker.setProperty(leaf(u"BEGIN", u"VCALENDAR"), SiXMLEntry::Open);
  worker.setProperty(leaf(u"PRODID", u"p"), SiXMLEntry::Property);
  worker.setProperty(leaf(u"BEGIN", u"VEVENT"), SiXMLEntry::Open);
  worker.setProperty(leaf(u"SUMMARY", u"s"), SiXMLEntry::Property);
  worker.finish();
  worker.join();
  ASSERT_EQ(result.getLength(), 1);
  EXPECT_EQ(names(kids(result[0])), (std::vector<std::string>{"PRODID", "VEVENT"}));
  EXPECT_EQ(names(kids(kids(result[0])[1])), (std::vector<std::string>{"SUMMARY"}));
}

}  // namespace
}  // namespace si
