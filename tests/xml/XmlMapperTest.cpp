// The XML name tables and their two lookups.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/TextEncoding.h"
#include "xml/SiXMLMapper.h"

namespace si {
namespace {

using Row = SiXMLMapper::SiStringMapper;

// One lookup and what it must give. `toICal` picks the direction: true searches by XML name, false
// by iCalendar name. `result` and `type` count only when `ok` is true, while `extension` is
// compared for every row.
struct Lookup {
  const char* name;
  const Row* table;
  bool toICal;
  bool ok;
  const char* result;
  const char* type;
  bool extension;
};

// The rows pin the rules callers rely on. XML names match by exact case, so "desc" is found and
// "DESC" is not. Unlisted names such as "x-dayevent" come back unchanged as CDATA extensions. The
// table matters too: "tzid" is CDATA as a parameter but PCDATA as a component-table entry. The
// empty name pairs with "icalendar", so a successful lookup may return an empty string.
TEST(XmlMapper, LookupsBothWays) {
  const Lookup cases[] = {
      {"desc", SiXMLMapper::_ComponentMappings, true, true, "DESCRIPTION", "PCDATA", false},
      {"DESC", SiXMLMapper::_ComponentMappings, true, false, "", "", false},
      {"Desc", SiXMLMapper::_ComponentMappings, true, false, "", "", false},
      {"x-dayevent", SiXMLMapper::_ComponentMappings, true, true, "x-dayevent", "CDATA", true},
      {"fax-line", SiXMLMapper::_ComponentMappings, true, true, "fax-line", "CDATA", true},
      {"icalendar", SiXMLMapper::_ComponentMappings, true, true, "", "structur", false},
      {"", SiXMLMapper::_ComponentMappings, false, true, "icalendar", "structur", false},
      {"ENCODING", SiXMLMapper::_ParameterMappings, false, true, "encoding", "CDATA", false},
      {"encoding", SiXMLMapper::_ParameterMappings, true, true, "ENCODING", "CDATA", false},
      {"RELATED", SiXMLMapper::_ParameterMappings, false, true, "trigtype", "NMTOKEN", false},
      {"tzid", SiXMLMapper::_ParameterMappings, true, true, "TZID", "CDATA", false},
      {"TZID", SiXMLMapper::_ComponentMappings, false, true, "tzid", "PCDATA", false},
      {"cn", SiXMLMapper::_ComponentMappings, true, false, "", "", false},
      {"event", SiXMLMapper::_ParameterMappings, true, false, "", "", false},
      {"PRODID", SiXMLMapper::_iCalComponentMappings, false, true, "prodid", "CDATA", false},
      {"X-WR-CALNAME", SiXMLMapper::_ComponentMappings, false, true, "X-WR-CALNAME", "CDATA", true},
  };
  const SiXMLMapper mapper;
  for (const Lookup& c : cases) {
    // All rows share one loop, so the name is added to failure messages to tell which row broke.
    SCOPED_TRACE(c.name);
    // No row expects "kept", so a lookup that fails but clears or overwrites the strings is caught
    // below.
    std::u16string result = u"kept";
    std::u16string type = u"kept";
    // Starting from true shows that the flag, unlike the strings, is set to false even by a failed
    // lookup.
    bool extension = true;
    const std::u16string name = fromUtf8(c.name);
    const bool ok = c.toICal ? mapper.MapXMLtoiCalendarUStringFor(name, c.table, result, type, extension)
                             : mapper.MapiCalendartoXMLUStringFor(name, c.table, result, type, extension);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(extension, c.extension);
    // On a false result the outputs keep what they held.
    EXPECT_EQ(toUtf8(result), c.ok ? c.result : "kept");
    EXPECT_EQ(toUtf8(type), c.ok ? c.type : "kept");
  }
}

// Each table: its count, its end row, and no name twice in either column.
TEST(XmlMapper, TablesAreWellFormed) {
  const std::pair<const Row*, int> tables[] = {
      {SiXMLMapper::_ParameterMappings, SiXMLMapper::n_ParameterMappings},
      {SiXMLMapper::_iCalComponentMappings, SiXMLMapper::n_iCalComponentMappings},
      {SiXMLMapper::_ComponentMappings, SiXMLMapper::n_ComponentMappings},
      {SiXMLMapper::_LegacyDraftMappings, SiXMLMapper::n_LegacyDraftMappings},
  };
  for (const auto& [table, count] : tables) {
    std::set<std::string> ical;
    std::set<std::string> xml;
    int n = 0;
    // The row with a null `xmlName` ends a table and is not counted in `n`.
    for (const Row* r = table; r->xmlName != nullptr; ++r, ++n) {
      // insert().second is false for a name already in the set. A lookup by a repeated name could
      // return only one of its rows.
      EXPECT_TRUE(ical.insert(r->iCalName).second) << r->iCalName;
      EXPECT_TRUE(xml.insert(r->xmlName).second) << r->xmlName;
      // Every name the writer may put out is an XML name (no blanks).
      EXPECT_EQ(std::string(r->xmlName).find(' '), std::string::npos) << r->xmlName;
    }
    // Equal counts place the end row exactly at index `count`, which is the row the next two
    // checks read.
    EXPECT_EQ(n, count);
    EXPECT_EQ(table[count].iCalName, nullptr);
    EXPECT_EQ(table[count].xmlType, nullptr);
  }
  // The older drafts' names never hide a name of the main table.
  for (const Row* r = SiXMLMapper::_LegacyDraftMappings; r->xmlName != nullptr; ++r) {
    // A name in both tables would have two meanings, and the order of searching would decide
    // between them.
    EXPECT_EQ(SiXMLMapper::findXml(fromUtf8(r->xmlName), SiXMLMapper::_ComponentMappings), nullptr) << r->xmlName;
  }
}

}  // namespace
}  // namespace si
