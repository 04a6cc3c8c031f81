// Calendar URLs and participant parameter values, shared by the import and the export.
//
// A calendar URL is a URL whose text holds ".schedule" (the schedule's own scheme, for example
// "vnd.schedule://user@host:8000/calendars/work"); it names a calendar by host, port, user and
// path. Two calendar URLs with ports name the same calendar when port, user and path agree
// and their hosts resolve to a common network address; everything else compares as text.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace si {

// Resolves host names to network addresses, each name at most once: an import or export
// holds one and hands it to every comparison it makes. The resolving function is
// injectable (tests give a table); by default it is the runtime's process-wide resolver
// (platform/Url.h: the system's unless the host set another), which may block. A name that
// does not resolve has no addresses.
class SiHostResolver {
 public:
  using Resolve = std::function<std::vector<std::string>(std::string_view host)>;

  SiHostResolver();
  explicit SiHostResolver(Resolve resolve);

  // The addresses of `host` (empty when it does not resolve), resolved on the first request.
  [[nodiscard]] const std::vector<std::string>& addresses(const std::string& host);
  // True when the two names stand for the same machine: names equal but for ASCII case
  // without a lookup, otherwise when they share an address.
  [[nodiscard]] bool sameHost(const std::string& a, const std::string& b);
  // How many names were handed to the resolving function so far.
  [[nodiscard]] std::size_t lookups() const noexcept { return lookups_; }

 private:
  Resolve resolve_;
  std::map<std::string, std::vector<std::string>> cache_;
  std::size_t lookups_ = 0;
};

class SiQxHelperFunctions {
 public:
  // Splits a calendar URL into host, port (decimal, empty for none or 0), user and path
  // (without its leading "/"). False when `url` holds no ".schedule"; the outputs are then
  // untouched. Otherwise the first ".schedule" is read as "ftp" and the result parsed as an
  // FTP URL (RFC 1738 3.1); the answer is true, with empty outputs when nothing parsed.
  static bool ParseCalendarURL(const std::u16string& url, std::u16string& host, std::u16string& port,
                               std::u16string& user, std::u16string& path);
  // Whether `a` and `b` name the same calendar. Text that is not a calendar URL, or a
  // calendar URL without a port, compares as plain text; calendar URLs that differ in port,
  // user or path are different; otherwise the hosts decide through `resolver` (a resolver
  // of its own for this one call when null). A host that does not resolve makes them
  // different.
  static bool CalendarURLEqual(const std::u16string& a, const std::u16string& b, SiHostResolver* resolver = nullptr);
  // `s` without its leading and then its trailing double quotes; inner quotes stay.
  static std::u16string RemoveDoubleQuote(std::u16string_view s);
};

}  // namespace si
