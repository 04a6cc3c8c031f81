// The IANA names a TZID written by another program may stand for, for asking the host.
//
// Programs name zones in their own ways: Mozilla and others prefix the IANA name with a path
// ("/mozilla.org/20050126_1/Europe/Berlin", "/softwarestudio.org/Olson_20011030_5/America/
// Argentina/Buenos_Aires"); Outlook and Exchange write Windows names ("W. Europe Standard
// Time"). The Windows names are translated by ICU's copy of CLDR's windowsZones table (the
// zone of the "001" territory, the one CLDR names for the Windows zone as a whole), read at
// run time from the ICU package, so the table is the one the system keeps up to date.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace si {

// The names to try after the TZID itself, most specific first: the trailing one to three
// parts of a TZID with a path ("Area/Sub/City", then "Sub/City"), and the IANA zone of a
// Windows name. Empty when the TZID is neither; the TZID itself is never among them.
[[nodiscard]] std::vector<std::u16string> alternativeZoneNames(std::u16string_view tzid);

// The IANA zone ICU gives for a Windows zone name; empty when ICU knows none.
[[nodiscard]] std::u16string ianaZoneOfWindowsName(std::u16string_view windowsName);

}  // namespace si
