#include "mapping/import/SiZoneNames.h"

#include <unicode/locid.h>
#include <unicode/tznames.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <memory>

#include <algorithm>
#include <cstdint>

namespace si {
namespace {

// IANA names have at most three parts ("America/Argentina/Buenos_Aires").
constexpr std::size_t kMostZoneNameParts = 3;
// The longest zone name ICU gives (real ones are below 40 characters).
constexpr std::int32_t kZoneNameCapacity = 128;
// A Windows name longer than this is no Windows name (real ones are below 40 characters).
constexpr std::size_t kLongestWindowsName = 128;

}  // namespace

std::u16string ianaZoneOfWindowsName(std::u16string_view windowsName) {
  if (windowsName.empty() || windowsName.size() > kLongestWindowsName) return {};
  UChar out[kZoneNameCapacity];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = ucal_getTimeZoneIDForWindowsID(reinterpret_cast<const UChar*>(windowsName.data()),
                                                        static_cast<std::int32_t>(windowsName.size()), "001", out,
                                                        kZoneNameCapacity, &status);
  if (U_FAILURE(status) || n <= 0 || n > kZoneNameCapacity) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(out), static_cast<std::size_t>(n));
}

std::vector<std::u16string> alternativeZoneNames(std::u16string_view tzid) {
  std::vector<std::u16string> names;
  // The trailing parts of a path: cut at each '/' from the right, longest first.
  std::vector<std::size_t> cuts;
  for (std::size_t i = tzid.size(); i-- > 0;) {
    if (tzid[i] == u'/' && i + 1 < tzid.size()) cuts.push_back(i + 1);
  }
  if (cuts.size() > kMostZoneNameParts) cuts.resize(kMostZoneNameParts);
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
    std::u16string tail(tzid.substr(*it));
    if (std::find(names.begin(), names.end(), tail) == names.end()) names.push_back(std::move(tail));
  }
  std::u16string windows = ianaZoneOfWindowsName(tzid);
  if (!windows.empty() && windows != tzid && std::find(names.begin(), names.end(), windows) == names.end()) {
    names.push_back(std::move(windows));
  }
  return names;
}

int zoneRank(std::u16string_view uid, double at) {
  if (uid.empty() || uid.size() > kZoneNameCapacity) return 2;
  const auto* id = reinterpret_cast<const UChar*>(uid.data());
  const auto length = static_cast<std::int32_t>(uid.size());
  UChar canonical[kZoneNameCapacity];
  UBool known = false;
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = ucal_getCanonicalTimeZoneID(id, length, canonical, kZoneNameCapacity, &known, &status);
  if (U_FAILURE(status) || !known || n != length || std::u16string_view(reinterpret_cast<const char16_t*>(canonical),
                                                                         static_cast<std::size_t>(n)) != uid) {
    return 2;
  }
  // The names are loaded once per process (ICU caches its data; this keeps the object).
  static const std::unique_ptr<icu::TimeZoneNames> names = [] {
    UErrorCode s = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZoneNames> made(icu::TimeZoneNames::createInstance(icu::Locale::getRoot(), s));
    return U_SUCCESS(s) ? std::move(made) : nullptr;
  }();
  if (!names) return 1;
  const icu::UnicodeString zone(false, id, length);
  icu::UnicodeString metazone;
  names->getMetaZoneID(zone, at, metazone);
  if (metazone.isEmpty()) return 1;
  icu::UnicodeString reference;
  names->getReferenceZoneID(metazone, "001", reference);
  return reference == zone ? 0 : 1;
}

}  // namespace si
