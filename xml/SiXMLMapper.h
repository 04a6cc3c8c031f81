// The names of the XML rendering of iCalendar: three fixed tables that pair each iCalendar name
// the system knows with its XML element or attribute name and an XML content kind, and one
// lookup per direction.
//
// Element kinds the reader acts on: "structur" (a component element) and "itemelements" (an
// element holding "item" children, the categories). Names no table holds are carried through
// unchanged when they hold "X-" or "x-" anywhere (extension names), with the kind "CDATA".
// Lookups compare exactly (no case folding); callers change case themselves.
#pragma once

#include <string>
#include <string_view>

#include "engine/SiValueTypes.h"

namespace si {

class SiXMLMapper {
 public:
  struct SiStringMapper {
    const char* iCalName;  // upper case; "" for the document element
    const char* xmlName;
    const char* xmlType;
  };

  // Property parameters, as attributes of the property's element.
  static const SiStringMapper _ParameterMappings[];
  static const int n_ParameterMappings;
  // The calendar's own properties, as attributes of the calendar element.
  static const SiStringMapper _iCalComponentMappings[];
  static const int n_iCalComponentMappings;
  // Components and properties, as elements.
  static const SiStringMapper _ComponentMappings[];
  static const int n_ComponentMappings;
  // Element names of the older xCal drafts (the lower-cased iCalendar names: "vcalendar",
  // "vevent", "dtstart", "description", calendar properties as elements) that other
  // programs still write; the reader consults them after _ComponentMappings. Never written.
  static const SiStringMapper _LegacyDraftMappings[];
  static const int n_LegacyDraftMappings;

  // The row of `table` whose xmlName is `xmlName`: its iCalName and xmlType into the outputs,
  // true. Else, for an extension name, the name itself and "CDATA", `isExtension` set, true.
  // Else false, and the string outputs keep what they held. `isExtension` is always set.
  bool MapXMLtoiCalendarUStringFor(std::u16string_view xmlName, const SiStringMapper* table, std::u16string& iCalName,
                                   std::u16string& xmlType, bool& isExtension) const;
  // The same from iCalendar to XML names.
  bool MapiCalendartoXMLUStringFor(std::u16string_view iCalName, const SiStringMapper* table, std::u16string& xmlName,
                                   std::u16string& xmlType, bool& isExtension) const;

  // The row whose xmlName (or iCalName) is `name`, or null: the lookups without copying.
  static const SiStringMapper* findXml(std::u16string_view name, const SiStringMapper* table) noexcept;
  static const SiStringMapper* findICal(std::u16string_view name, const SiStringMapper* table) noexcept;
  // True when `name` holds "X-" or "x-".
  static bool isExtensionName(std::u16string_view name) noexcept;
  // True when `ascii` (a table text) equals `name` code unit by code unit.
  static bool equalsAscii(std::u16string_view name, const char* ascii) noexcept;
};

// The grammar roots of the XML reader: a document holds calendars ("VCALENDAR", with the
// calendar grammar inside); aSiXMLStartList names the document element above that.
extern const SiDataTypeList aSiXMLiCalList[];
extern const SiDataTypeList aSiXMLStartList[];
// The text "xmlns".
extern const char16_t sXML_xmlns[];

}  // namespace si
