/*
 * Translates names between iCalendar and its XML form through constant tables, one each for
 * parameters, calendar attributes, elements and older draft elements. A caller picks the table and
 * the direction; a linear search finds the row, and mapName copies out the other column and the
 * row's XML type, or lets an extension name through unchanged. Comparison is exact, so XML names
 * must arrive in lower case and iCalendar names in capitals to match a row. The two grammar lists
 * at the end put a level above the calendar grammar for the document element. Nothing here changes
 * after start-up, so lookups share no mutable state.
 */
#include "xml/SiXMLMapper.h"

#include "engine/SiGrammar.h"

namespace si {

using Row = SiXMLMapper::SiStringMapper;

// ENCODING is the attribute "encoding": an attribute name must be an XML name (XML 1.0 3.1),
// and a document holding any other form of it could be read by no XML parser.
const Row SiXMLMapper::_ParameterMappings[] = {
    {"ALTREP", "altrep", "ENTITY"},     {"CN", "cn", "CDATA"},
    {"CUTYPE", "cutype", "NMTOKEN"},    {"DELEGATED-FROM", "delfrom", "CDATA"},
    {"DELEGATED-TO", "delto", "CDATA"}, {"DIR", "dir", "ENTITY"},
    {"ENCODING", "encoding", "CDATA"},  {"FMTTYPE", "fmttype", "CDATA"},
    {"FBTYPE", "fbtype", "NMTOKEN"},    {"LANGUAGE", "lang", "CDATA"},
    {"MEMBER", "member", "CDATA"},      {"PARTSTAT", "partstat", "NMTOKEN"},
    {"RANGE", "range", "NMTOKEN"},      {"RELATED", "trigtype", "NMTOKEN"},
    {"RELTYPE", "reltype", "NMTOKEN"},  {"ROLE", "role", "NMTOKEN"},
    {"RSVP", "rsvp", "NMTOKEN"},        {"SENT-BY", "sentby", "CDATA"},
    {"TZID", "tzid", "CDATA"},          {"VALUE", "value", "NOTATION"},
    {nullptr, nullptr, nullptr},
};
// Counts the rows without the closing null row. The searches below stop at that null row and not
// at this number, so a new row needs both the count raised and the terminator kept last.
const int SiXMLMapper::n_ParameterMappings = 20;

// Names carried as attributes of the calendar element; _LegacyDraftMappings lists the same four as
// elements of their own, with type PCDATA.
const Row SiXMLMapper::_iCalComponentMappings[] = {
    {"CALSCALE", "calscale", "CDATA"},
    {"METHOD", "method", "NMTOKEN"},
    {"VERSION", "version", "CDATA"},
    {"PRODID", "prodid", "CDATA"},
    {nullptr, nullptr, nullptr},
};
const int SiXMLMapper::n_iCalComponentMappings = 4;

// The third column is more than a note: the importer tells components by "structur" and the
// categories element by "itemelements", so rewording either changes how the element is read. The
// row for "icalendar" has an empty iCalendar name, not a null one, so it does not end a search and
// the components after it are still reached.
const Row SiXMLMapper::_ComponentMappings[] = {
    {"ATTACH", "attach", "extref or b64bin"},
    {"CATEGORIES", "categories", "itemelements"},
    {"ITEM", "item", "PCDATA"},
    {"CLASS", "class", "PCDATA"},
    {"COMMENT", "comment", "PCDATA"},
    {"DESCRIPTION", "desc", "PCDATA"},
    {"GEO", "geo", "lat followed by lon element"},
    {"LOCATION", "location", "PCDATA"},
    {"PERCENT-COMPLETE", "percent", "PCDATA"},
    {"PRIORITY", "priority", "PCDATA"},
    {"RESOURCES", "resources", "Any number of item elements"},
    {"STATUS", "status", "PCDATA"},
    {"SUMMARY", "summary", "PCDATA"},
    {"COMPLETED", "completed", "PCDATA"},
    {"DTEND", "end", "PCDATA"},
    {"DUE", "due", "PCDATA"},
    {"DTSTART", "start", "PCDATA"},
    {"DURATION", "duration", "PCDATA"},
    {"FREEBUSY", "fbdata", "PCDATA"},
    {"TRANSP", "transp", "PCDATA"},
    {"TZID", "tzid", "PCDATA"},
    {"TZNAME", "tzname", "PCDATA"},
    {"TZOFFSETFROM", "tzoffsetfrom", "PCDATA"},
    {"TZOFFSETTO", "tzoffsetto", "PCDATA"},
    {"TZURL", "tzurl", "EMPTY"},
    {"ATTENDEE", "attendee", "PCDATA"},
    {"CONTACT", "contact", "PCDATA"},
    {"ORGANIZER", "organizer", "PCDATA"},
    {"RECURRENCE-ID", "recurid", "PCDATA"},
    {"RELATED-TO", "related", "PCDATA"},
    {"URL", "url", "EMPTY"},
    {"UID", "uid", "PCDATA"},
    {"EXDATE", "exdate", "PCDATA"},
    {"EXRULE", "exrule", "PCDATA"},
    {"RDATE", "rdate", "PCDATA"},
    {"RRULE", "rrule", "PCDATA"},
    {"ACTION", "action", "PCDATA"},
    {"REPEAT", "repeat", "PCDATA"},
    {"TRIGGER", "trigger", "PCDATA"},
    {"CREATED", "created", "PCDATA"},
    {"DTSTAMP", "dtstamp", "PCDATA"},
    {"LAST-MODIFIED", "last-mod", "PCDATA"},
    {"SEQUENCE", "seq", "PCDATA"},
    {"REQUEST-STATUS", "rstatus", "PCDATA"},
    {"", "icalendar", "structur"},
    {"VCALENDAR", "ical", "structur"},
    {"VEVENT", "event", "structur"},
    {"VTODO", "todo", "structur"},
    {"VJOURNAL", "journal", "structur"},
    {"VFREEBUSY", "freebusy", "structur"},
    {"VTIMEZONE", "timezone", "structur"},
    {"STANDARD", "standard", "structur"},
    {"DAYLIGHT", "daylight", "structur"},
    {"VALARM", "alarm", "structur"},
    {nullptr, nullptr, nullptr},
};
const int SiXMLMapper::n_ComponentMappings = 54;

// Only names that differ from _ComponentMappings' element names; "freebusy" stays the
// component there, so the older drafts' FREEBUSY property is not read.
const Row SiXMLMapper::_LegacyDraftMappings[] = {
    {"VCALENDAR", "vcalendar", "structur"},
    {"VEVENT", "vevent", "structur"},
    {"VTODO", "vtodo", "structur"},
    {"VJOURNAL", "vjournal", "structur"},
    {"VFREEBUSY", "vfreebusy", "structur"},
    {"VTIMEZONE", "vtimezone", "structur"},
    {"VALARM", "valarm", "structur"},
    {"PRODID", "prodid", "PCDATA"},
    {"VERSION", "version", "PCDATA"},
    {"METHOD", "method", "PCDATA"},
    {"CALSCALE", "calscale", "PCDATA"},
    {"DESCRIPTION", "description", "PCDATA"},
    {"DTSTART", "dtstart", "PCDATA"},
    {"DTEND", "dtend", "PCDATA"},
    {"PERCENT-COMPLETE", "percent-complete", "PCDATA"},
    {"RECURRENCE-ID", "recurrence-id", "PCDATA"},
    {"RELATED-TO", "related-to", "PCDATA"},
    {"LAST-MODIFIED", "last-modified", "PCDATA"},
    {"SEQUENCE", "sequence", "PCDATA"},
    {"REQUEST-STATUS", "request-status", "PCDATA"},
    {nullptr, nullptr, nullptr},
};
const int SiXMLMapper::n_LegacyDraftMappings = 20;

const SiDataTypeList aSiXMLiCalList[] = {
    {"VCALENDAR", 0, 0, aSiVCalendarList},
    {nullptr, 0, 0, nullptr},
};
// Two steps lead into the calendar grammar: ICALENDAR allows only VCALENDAR, whose children come
// from aSiVCalendarList.
const SiDataTypeList aSiXMLStartList[] = {
    {"ICALENDAR", 0, 0, aSiXMLiCalList},
    {nullptr, 0, 0, nullptr},
};
const char16_t sXML_xmlns[] = u"xmlns";

// True only when both texts end together. The terminator is tested before the characters are
// compared, so a longer name never reads past the end of `ascii`; "TZIDX" against "TZID" stops at
// index 4.
bool SiXMLMapper::equalsAscii(std::u16string_view name, const char* ascii) noexcept {
  std::size_t i = 0;
  for (; i < name.size(); ++i) {
    // The cast keeps a char above 127 from turning negative where char is signed, which would make
    // it differ from the same code unit.
    if (ascii[i] == '\0' || name[i] != static_cast<unsigned char>(ascii[i])) return false;
  }
  return ascii[i] == '\0';
}

// Looks for the mark at any position, not just at the start, and in both cases, since names come
// lower-cased from XML and in capitals from iCalendar.
bool SiXMLMapper::isExtensionName(std::u16string_view name) noexcept {
  return name.find(u"X-") != std::u16string_view::npos || name.find(u"x-") != std::u16string_view::npos;
}

const SiXMLMapper::SiStringMapper* SiXMLMapper::findXml(std::u16string_view name, const SiStringMapper* table) noexcept {
  // This also guards the name[0] read in the loop.
  if (name.empty()) return nullptr;  // no table has an empty XML name
  // Called for every start tag and attribute: the rows are compared in place, most of them
  // rejected by their first character.
  for (const Row* row = table; row->xmlName != nullptr; ++row) {
    const char* x = row->xmlName;
    if (name[0] != static_cast<unsigned char>(x[0])) continue;
    std::size_t i = 1;
    while (i < name.size() && x[i] != '\0' && name[i] == static_cast<unsigned char>(x[i])) ++i;
    // Both must be used up, or a prefix would match: "tz" against "tzid" leaves the loop with i =
    // 2, the name's length, but x[2] is 'i', so the row is passed over.
    if (i == name.size() && x[i] == '\0') return row;
  }
  return nullptr;
}

// Unlike findXml, accepts an empty name: it skips the first-character test and matches a row whose
// iCalendar name is "", which in _ComponentMappings is "icalendar". In a table without such a row
// it gives null.
const SiXMLMapper::SiStringMapper* SiXMLMapper::findICal(std::u16string_view name, const SiStringMapper* table) noexcept {
  for (const Row* row = table; row->iCalName != nullptr; ++row) {
    if (!name.empty() && name[0] != static_cast<unsigned char>(row->iCalName[0])) continue;
    if (equalsAscii(name, row->iCalName)) return row;
  }
  return nullptr;
}

namespace {

std::u16string widen(const char* ascii) {
  std::u16string out;
  for (const char* p = ascii; *p != '\0'; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

// Shared by both directions: `result` selects the column to copy out. A table row wins over the
// extension rule, so isExtension is set only for names the table lacks. On false, `mapped` and
// `type` keep their former contents, so the caller must test the return value first.
bool mapName(const Row* row, std::u16string_view name, const char* Row::*result, std::u16string& mapped,
             std::u16string& type, bool& isExtension) {
  isExtension = false;
  if (row != nullptr) {
    mapped = widen(row->*result);
    type = widen(row->xmlType);
    return true;
  }
  if (!SiXMLMapper::isExtensionName(name)) return false;
  // The name keeps its spelling and case, so "x-foo" comes out as "x-foo", not "X-FOO".
  mapped = std::u16string(name);
  type = u"CDATA";
  isExtension = true;
  return true;
}

}  // namespace

// Success does not imply a non-empty iCalName: "icalendar" in _ComponentMappings returns true with
// an empty one.
bool SiXMLMapper::MapXMLtoiCalendarUStringFor(std::u16string_view xmlName, const SiStringMapper* table,
                                              std::u16string& iCalName, std::u16string& xmlType,
                                              bool& isExtension) const {
  return mapName(findXml(xmlName, table), xmlName, &Row::iCalName, iCalName, xmlType, isExtension);
}

bool SiXMLMapper::MapiCalendartoXMLUStringFor(std::u16string_view iCalName, const SiStringMapper* table,
                                              std::u16string& xmlName, std::u16string& xmlType,
                                              bool& isExtension) const {
  return mapName(findICal(iCalName, table), iCalName, &Row::xmlName, xmlName, xmlType, isExtension);
}

}  // namespace si
