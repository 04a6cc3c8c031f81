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

}  // namespace
}  // namespace si
