/*
 * Decides whether two calendar URLs name the same calendar, and strips quotes from parameter
 * values. The comparison splits both URLs, checks the cheap text parts first and asks the resolver
 * only when port, user and path agree, since a lookup may block. Passing one resolver to many
 * comparisons lets them share its cache.
 */
#include "mapping/SiQxHelperFunctions.h"

#include <optional>
#include <utility>

#include "platform/Casing.h"
#include "platform/TextEncoding.h"
#include "platform/Url.h"

namespace si {

// The runtime's process-wide resolver, which a host or a test may replace (setHostResolver).
SiHostResolver::SiHostResolver() : resolve_([](std::string_view host) { return resolveHost(host); }) {}

SiHostResolver::SiHostResolver(Resolve resolve) : resolve_(std::move(resolve)) {}

const std::vector<std::string>& SiHostResolver::addresses(const std::string& host) {
  auto found = cache_.find(host);
  if (found != cache_.end()) return found->second;
  ++lookups_;
  // Failed lookups are cached too, as an empty list, so a name that does not resolve is not tried
  // again.
  return cache_.emplace(host, resolve_ ? resolve_(host) : std::vector<std::string>{}).first->second;
}

bool SiHostResolver::sameHost(const std::string& a, const std::string& b) {
  if (!a.empty() && equalsIgnoreAsciiCase(a, b)) return true;
  // `x` stays valid while the next call may insert into the cache, because a std::map does not
  // move its elements.
  const std::vector<std::string>& x = addresses(a);
  if (x.empty()) return false;
  const std::vector<std::string>& y = addresses(b);
  for (const std::string& address : x) {
    for (const std::string& other : y) {
      if (address == other) return true;
    }
  }
  return false;
}

bool SiQxHelperFunctions::ParseCalendarURL(const std::u16string& url, std::u16string& host, std::u16string& port,
                                           std::u16string& user, std::u16string& path) {
  std::string text = toSystemBytes(url);
  std::size_t at = text.find(".schedule");
  if (at == std::string::npos) return false;
  text.replace(at, 9, "ftp");
  host.clear();
  port.clear();
  user.clear();
  path.clear();
  std::optional<Url> parsed = Url::parse(fromSystemBytes(text));
  if (!parsed || !parsed->hasAuthority()) return true;
  host = parsed->getHost();
  if (parsed->getPort() != 0) port = fromSystemBytes(std::to_string(parsed->getPort()));
  user = parsed->getUser();
  path = parsed->getPath();
  if (!path.empty() && path.front() == u'/') path.erase(0, 1);
  return true;
}

bool SiQxHelperFunctions::CalendarURLEqual(const std::u16string& a, const std::u16string& b,
                                           SiHostResolver* resolver) {
  std::u16string hostA, portA, userA, pathA;
  std::u16string hostB, portB, userB, pathB;
  if (!ParseCalendarURL(a, hostA, portA, userA, pathA) || !ParseCalendarURL(b, hostB, portB, userB, pathB)) {
    return a == b;
  }
  if (portA != portB || userA != userB || pathA != pathB) return false;
  // The ports are equal here, so one being empty means both are; hosts differing only in case then
  // count as different.
  if (portA.empty() || portB.empty()) return a == b;
  SiHostResolver own;
  SiHostResolver& r = resolver != nullptr ? *resolver : own;
  return r.sameHost(toSystemBytes(hostA), toSystemBytes(hostB));
}

std::u16string SiQxHelperFunctions::RemoveDoubleQuote(std::u16string_view s) {
  std::size_t first = 0;
  while (first < s.size() && s[first] == u'"') ++first;
  // Stopping at `first` keeps the length from underflowing when `s` is all quotes: for four quotes
  // both indexes are 4 and the result is empty.
  std::size_t last = s.size();
  while (last > first && s[last - 1] == u'"') --last;
  return std::u16string(s.substr(first, last - first));
}

}  // namespace si
