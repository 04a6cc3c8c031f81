// SiiCalendarXML as a tree format: the SAX services it reaches, and what it says when it cannot.
#include <gtest/gtest.h>

#include "XmlSupport.h"

namespace si {
namespace {

using namespace si::testing;

class XmlFormat : public XmlTest {};

TEST_F(XmlFormat, NoSaxServiceIsAFailureItReports) {
  TestService service;
  auto empty = createServiceManager();
  SiiCalendarXML format(empty);
  EXPECT_FALSE(format.WriteICalendarTo(createMemoryOutputStream(), SiPropertySequence{}, &service));
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::XmlNotWritten), 1u);
  SiPropertySequence tree;
  EXPECT_FALSE(format.ReadItemsFrom(createMemoryInputStream("<iCalendar/>"), tree, &service));
  EXPECT_EQ(service.diagnostics.count(DiagnosticKind::XmlNotRead), 1u);
  Reference<XComponent>::query(empty)->dispose();
}

TEST_F(XmlFormat, ReachesTheServicesOfItsManagerOrTheProcessManager) {
  const SiPropertySequence tree{component(u"VCALENDAR", {leaf(u"VERSION", u"2.0")})};
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "own manager" : "process manager");
    const auto previous = getProcessServiceFactory();
    if (!own) setProcessServiceFactory(sm_);
    SiiCalendarXML format(own ? sm_ : Reference<XMultiServiceFactory>());
    auto out = createMemoryOutputStream();
    EXPECT_TRUE(format.WriteICalendarTo(out, tree, nullptr));
    SiPropertySequence back;
    EXPECT_TRUE(format.ReadItemsFrom(createMemoryInputStream(memoryStreamBytes(out)), back, nullptr));
    ASSERT_EQ(back.getLength(), 1);
    ASSERT_EQ(kids(back[0]).getLength(), 1);
    EXPECT_EQ(kids(back[0])[0].ValueText, u"2.0");
    setProcessServiceFactory(previous);
  }
}

// A token past the parser's bound (here an attribute value longer than any property text the
// import takes) ends the read with a report that names the bound.
TEST_F(XmlFormat, ATokenPastTheBoundIsReported) {
  TestService service;
  SiiCalendarXML format(sm_);
  const std::string xml = "<iCalendar><vcalendar version=\"" + std::string(SaxParserLimits::kMaxTokenBytes, '2') +
                          "\"/></iCalendar>";
  SiPropertySequence tree;
  EXPECT_FALSE(format.ReadItemsFrom(createMemoryInputStream(xml), tree, &service));
  ASSERT_EQ(service.diagnostics.count(DiagnosticKind::XmlNotRead), 1u);
  EXPECT_NE(toUtf8(service.diagnostics.entries[0].Detail).find("longer than " + std::to_string(SaxParserLimits::kMaxTokenBytes)),
            std::string::npos)
      << toUtf8(service.diagnostics.entries[0].Detail);
}

}  // namespace
}  // namespace si
