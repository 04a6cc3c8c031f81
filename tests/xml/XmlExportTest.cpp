// The XML export: the document frame, what is written for each node, and what is left out.
#include <gtest/gtest.h>

#include <string>

#include "XmlSupport.h"

namespace si {
namespace {

using namespace si::testing;

// Checks the XML text that the export writes for trees built by hand. Most tests compare exact
// strings, so element order, indentation and escaping all count, and a change to the layout must
// be made here too. Two tests stand apart: one registers a writer that throws, to see how the
// export ends, and one exercises the attribute list by itself.
class XmlExport : public XmlTest {};

// Everything after the comment, i.e. the document element.
std::string body(const std::string& xml) {
  // The "<" in the search text keeps the DOCTYPE line, which also names iCalendar, from matching.
  // If the element is missing the whole text is returned, so that the failure message shows it.
  const std::size_t at = xml.find("<iCalendar");
  return at == std::string::npos ? xml : xml.substr(at);
}

// The one test that compares the prologue as well. With no calendars the document element is still
// written, as an empty tag.
TEST_F(XmlExport, EmptyTreeGivesTheWholeFrame) {
  const std::string xml = exportXml({});
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE iCalendar PUBLIC \"-//IETF//DTD ICALXML/iCalendar XML//EN\"\n"
            "\"http://www.ietf.org/internet-drafts/draft-many-ical-xmldoc-01.txt\">\n"
            "<!-- Korvex Plandra schedule: iCalendar in XML -->\n"
            "<iCalendar/>\n");
}

TEST_F(XmlExport, CalendarPropertiesBecomeAttributesAndNodesFollowTheGrammar) {
  // COLOR and VJOURNAL are here to be left out: the first has no name in the XML, the second no
  // place in the grammar. X-OTHER has a backslash to show that its text is not unescaped on the
  // way.
  const SiPropertySequence tree{component(
      u"VCALENDAR",
      {leaf(u"PRODID", u"-//Korvex//\"Plandra\"//EN"), leaf(u"VERSION", u"2.0"),
       component(u"VEVENT",
                 {leaf(u"SUMMARY", u"Tea & <cake>"),
                  leaf(u"DTSTART", u"20240101T100000", {{u"TZID", {u"Europe/Berlin"}}}),
                  leaf(u"CATEGORIES", u"Work, Home,,x"), leaf(u"X-DAYEVENT", u"TRUE"),
                  leaf(u"X-OTHER", u"kept\\, as written"), leaf(u"URL", u"http://example.org/"), leaf(u"STATUS", u"CANCELLED"),
                  leaf(u"RECURRENCE-ID", u"20240101T100000"), leaf(u"COLOR", u"no XML name"),
                  leaf(u"ATTENDEE", u"mailto:a@b", {{u"DELEGATED-TO", {u"A", u"B"}}, {u"RSVP", {}}}),
                  component(u"VALARM", {leaf(u"ACTION", u"EMAIL"),
                                        leaf(u"ATTACH", u"AAAA", {{u"ENCODING", {u"BASE64"}}})})}),
       component(u"VJOURNAL", {leaf(u"SUMMARY", u"not in the grammar")})})};
  // The categories "Work, Home,,x" become four items: the blank before Home goes, and the empty
  // piece stays as an empty item. DELEGATED-TO joins its two values as "A,B", and RSVP without
  // values is written as an empty attribute.
  EXPECT_EQ(body(exportXml(tree)),
            "<iCalendar>\n"
            " <ical prodid=\"-//Korvex//&quot;Plandra&quot;//EN\" version=\"2.0\">\n"
            "  <event>\n"
            "   <summary>Tea &amp; &lt;cake&gt;</summary>\n"
            "   <start tzid=\"Europe/Berlin\">20240101T100000</start>\n"
            "   <categories>\n"
            "    <item>Work</item>\n"
            "    <item>Home</item>\n"
            "    <item></item>\n"
            "    <item>x</item>\n"
            "   </categories>\n"
            "   <X-DAYEVENT>TRUE</X-DAYEVENT>\n"
            "   <X-OTHER>kept\\, as written</X-OTHER>\n"
            "   <url>http://example.org/</url>\n"
            "   <status>CANCELLED</status>\n"
            "   <recurid>20240101T100000</recurid>\n"
            "   <attendee delto=\"A,B\" rsvp=\"\">mailto:a@b</attendee>\n"
            "   <alarm>\n"
            "    <action>EMAIL</action>\n"
            "    <attach encoding=\"BASE64\">AAAA</attach>\n"
            "   </alarm>\n"
            "  </event>\n"
            " </ical>\n"
            "</iCalendar>\n")
      << "an event's properties the grammar does not name are written verbatim where the XML can name them";
}

TEST_F(XmlExport, ParametersTheXmlCannotCarryAreLeftOutAndReported) {
  TestService service;
  const SiPropertySequence tree{component(
      u"VCALENDAR", {component(u"VEVENT", {leaf(u"DTSTART", u"20240101T100000",
                                                {{u"TZID", {u"A"}}, {u"TZID", {u"B"}}, {u"CN", {u"c"}},
                                                 {u"1X-BAD", {u"d"}}, {u"X-GOOD", {u"e"}}, {u"CHARSET", {u"f"}}})})})};
  // The kept attributes stand in the order of the parameters, and the first TZID is the one
  // written.
  EXPECT_NE(exportXml(tree, &service).find("<start tzid=\"A\" cn=\"c\" X-GOOD=\"e\">"), std::string::npos);
  // The three are the second TZID, 1X-BAD and CHARSET.
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::ParameterNotWritten), 3u);
}

TEST_F(XmlExport, WriterRefusalEndsTheExportWithResultOne) {
  // A writer that refuses every element.
  class Refusing final : public ImplHelper<XExtendedDocumentHandler, XActiveDataSource> {
   public:
    void startDocument() override {}
    void endDocument() override {}
    // The only method that fails. Since the document element is written even for an empty tree,
    // the export is sure to get here.
    void startElement(const std::u16string&, const Reference<XAttributeList>&) override { throw SAXException(u"no"); }
    void endElement(const std::u16string&) override {}
    void characters(const std::u16string&) override {}
    void ignorableWhitespace(const std::u16string&) override {}
    void processingInstruction(const std::u16string&, const std::u16string&) override {}
    void setDocumentLocator(const Reference<XLocator>&) override {}
    void startCDATA() override {}
    void endCDATA() override {}
    void comment(const std::u16string&) override {}
    void allowLineBreak() override {}
    void unknown(const std::u16string&) override {}
    void setOutputStream(const Reference<XOutputStream>&) override {}
    Reference<XOutputStream> getOutputStream() override { return {}; }
  };
  // A manager of the test's own, so the refusing writer does not replace the one the other tests
  // use.
  auto sm = createServiceManager();
  Reference<XServiceRegistration>::query(sm)->insertFactory(
      kSaxWriterService, createSingleFactory(sm, u"refusing", [](const Reference<XMultiServiceFactory>&) {
        // The class implements two interfaces; the cast names the one through which it is handed
        // out as an XInterface.
        return Reference<XInterface>(static_cast<XExtendedDocumentHandler*>(make<Refusing>().get()));
      }, {}));
  // The writer's exception must come back as a result code and not leave Write. The empty tree is
  // enough to provoke it.
  EXPECT_EQ(SiRealXMLExport::Write(createMemoryOutputStream(), {}, nullptr, sm), SiRealXMLExport::SaxError);
  Reference<XComponent>::query(sm)->dispose();
}

TEST(AttributeList, IndexesNamesAndCopies) {
  auto list = make<AttributeListImpl>();
  list->addAttribute(u"a", u"CDATA", u"1");
  list->addAttribute(u"b", u"NMTOKEN", u"2");
  // A name may be added twice. Both entries count towards the length and can be reached by index,
  // but a lookup by name finds the first, so "a" gives "1" below.
  list->addAttribute(u"a", u"CDATA", u"3");
  EXPECT_EQ(list->getLength(), 3);
  // Indexes just outside either end, -1 and 3 here, give an empty string instead of failing, as
  // does an unknown name.
  EXPECT_EQ(list->getNameByIndex(-1), u"");
  EXPECT_EQ(list->getNameByIndex(list->getLength()), u"");
  EXPECT_EQ(list->getValueByIndex(2), u"3");
  EXPECT_EQ(list->getTypeByName(u"b"), u"NMTOKEN");
  EXPECT_EQ(list->getValueByName(u"a"), u"1");
  EXPECT_EQ(list->getValueByName(u"z"), u"");
  // The copy is made before the original is cleared and must keep its three entries, which shows
  // that the two share no storage.
  auto copy = make<AttributeListImpl>(*list);
  list->clear();
  EXPECT_EQ(list->getLength(), 0);
  EXPECT_EQ(copy->getLength(), 3);
}

}  // namespace
}  // namespace si
