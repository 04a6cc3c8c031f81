// The pairing tables of the import and the export: what they pair, and that the two
// directions agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ExportSupport.h"
#include "mapping/SiPairings.h"

namespace si::test {
namespace {

using Kind = ScheduleImportType;

// What the export writes from a host property the import reads back from the same iCalendar
// property into the same host property: a record survives a round trip row by row.
TEST(Pairings, EveryHostPropertyTheExportWritesTheImportReadsBack) {
  for (const SiExportPairing& out : kExportPairings) {
    if (out.host == nullptr) continue;
    for (const Kind kind : {Kind::Events, Kind::Tasks}) {
      if (!appliesTo(out.records, kind)) continue;
      SCOPED_TRACE(toUtf8(std::u16string(out.property)) + (kind == Kind::Tasks ? " of tasks" : " of events"));
      const SiImportPairing* in = findImportPairing(out.property, kind);
      ASSERT_NE(in, nullptr) << "exported but not imported";
      EXPECT_EQ(in->host, out.host) << "imported into another host property";
      EXPECT_EQ(in->table, out.table) << "the keywords of the two directions differ";
    }
  }
}

// Each row has what its conversion needs: a host property where it writes one, a keyword
// table where it maps keywords, bounds in order where it bounds.
TEST(Pairings, EveryRowHasWhatItsConversionNeeds) {
  for (const SiImportPairing& row : kImportPairings) {
    EXPECT_TRUE(wellFormed(row)) << "import " << toUtf8(std::u16string(row.property));
  }
  for (const SiExportPairing& row : kExportPairings) {
    EXPECT_TRUE(wellFormed(row)) << "export " << toUtf8(std::u16string(row.property));
  }
  SiImportPairing broken{u"X-BROKEN", SiRecords::Both, nullptr, SiImportConversion::Keyword};
  EXPECT_FALSE(wellFormed(broken)) << "a keyword row without host property or table";
  SiExportPairing stray{u"X-STRAY", SiRecords::Both, &kHostTitle, SiExportConversion::Links};
  EXPECT_FALSE(wellFormed(stray)) << "a group conversion names its host properties itself";
}

TEST(Pairings, LookupGoesByExactNameAndRecordKind) {
  struct Case {
    const char16_t* property;
    Kind kind;
    bool found;
    SiImportConversion conversion;
  } cases[] = {
      {u"DTSTART", Kind::Events, true, SiImportConversion::EventStart},
      {u"DTSTART", Kind::Tasks, true, SiImportConversion::TaskStart},
      {u"LOCATION", Kind::Events, true, SiImportConversion::Text},
      {u"LOCATION", Kind::Tasks, true, SiImportConversion::Dropped},
      {u"DURATION", Kind::Tasks, true, SiImportConversion::Dropped},
      {u"DUE", Kind::Tasks, true, SiImportConversion::Moment},
      {u"DUE", Kind::Events, false, {}},
      {u"RRULE", Kind::Tasks, false, {}},
      {u"summary", Kind::Events, false, {}},
      {u"DTSTAMP", Kind::Events, false, {}},
      {u"VALARM", Kind::Events, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.property));
    const SiImportPairing* row = findImportPairing(c.property, c.kind);
    ASSERT_EQ(row != nullptr, c.found);
    if (row != nullptr) {
      EXPECT_EQ(row->conversion, c.conversion);
    }
  }
}

// The export writes the properties of a record in the order of its rows.
TEST(Pairings, ExportWritesInTableOrder) {
  ExportHost host;
  host.add([](const Reference<XPropertySet>& r) {
    r->setPropertyValue(kHostUid, Any(u"u"));
    r->setPropertyValue(kHostTitle, Any(u"t"));
    r->setPropertyValue(kHostLocation, Any(u"l"));
    r->setPropertyValue(kHostPriority, Any(std::int16_t{2}));
    r->setPropertyValue(kHostStartDate, Any(DateTime(Date(1, 2, 2024), Time(10, 0, 0))));
  });
  const std::vector<std::string> lines = linesUnder(exportTree(host), "/VCALENDAR/VEVENT/");
  std::vector<std::string> names;
  for (const std::string& line : lines) names.push_back(line.substr(0, line.find_first_of(";:")));
  std::size_t at = 0;
  for (const SiExportPairing& row : kExportPairings) {
    if (!appliesTo(row.records, Kind::Events)) continue;
    const std::string name = toUtf8(std::u16string(row.property));
    while (at < names.size() && names[at] == name) ++at;
  }
  EXPECT_EQ(at, names.size()) << "a property out of table order, or one no row writes: " << names[std::min(at, names.size() - 1)];
  EXPECT_GE(names.size(), 5u);
}

}  // namespace
}  // namespace si::test
