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

// How well the IANA zone `uid` stands for the zones that keep its time at the instant `at`
// (milliseconds since 1970 UTC), lower is better, from ICU's copy of CLDR's data:
// 0 the zone CLDR names for its metazone as a whole ("Europe/Paris" for central European
// time, "America/New_York" for eastern time), 1 any other canonical zone, 2 an alias
// ("US/Eastern") or a zone ICU does not know. A VTIMEZONE that names no zone is matched to
// the best of the host zones that keep its time, so that the choice is the same on every
// machine with the same data, and the zone people of that region know.
[[nodiscard]] int zoneRank(std::u16string_view uid, double at);

}  // namespace si
