// URL parsing of mail and FTP addresses, and host-address comparison.
//
// Url::parse takes an absolute URL: a scheme (RFC 3986 3.1 characters, compared and written
// in lower case), ":" and the rest. Text without a scheme takes `defaultScheme` when one is
// given ("john@example.com" with "mailto" is "mailto:john@example.com") and is refused
// otherwise. Surrounding blanks, tabs, CRs and LFs are trimmed; any other control character,
// blank or one of <>"{}|\^` inside the URL refuses it. By scheme:
//   mailto: one or more addresses separated by ",", each local part "@" domain with neither
//     empty, optionally followed by "?" and header fields (RFC 6068); kept as written.
//   a server-based URL ("//" after the scheme; ftp among them, RFC 1738 3.1):
//     "//" [user [":" password] "@"] host [":" port] [path]; the host is a name, an IPv4
//     address or a bracketed IPv6 address, lower-cased; the port is decimal up to 65535 (an
//     empty port is no port); ftp requires a host. User, password and path stay as written
//     (percent escapes are not decoded).
//   any other scheme: the rest must not be empty and is kept as written.
// getText() is the URL rebuilt from its parts: the lower-case scheme, and for server-based
// URLs the lower-case host and the port without leading zeros (port 0 is written as none).
//
// sameHostAddress tells whether two host names stand for the same machine: names equal
// apart from ASCII case are the same without a lookup; otherwise both are resolved through
// the host resolver (numeric addresses included) and they are the same when they share an
// address. A name that does not resolve is different from every other name. It may block.
//
// The host resolver is a function from a host name (brackets of an IPv6 literal removed) to
// its addresses as numeric text. The process-wide one is the system's (getaddrinfo, which
// reads the hosts file and may ask DNS) until setHostResolver replaces it; tests give one
// that answers from a table, so that they run without a network. The runtime caches nothing:
// a caller that compares many URLs (an export) keeps its own answers for the length of its
// job.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RuntimeExport.h"

namespace si {

class SI_RUNTIME_API Url {
 public:
  [[nodiscard]] static std::optional<Url> parse(std::u16string_view text, std::u16string_view defaultScheme = {});

  [[nodiscard]] const std::u16string& getScheme() const noexcept { return scheme_; }
  [[nodiscard]] bool hasAuthority() const noexcept { return hasAuthority_; }
  // Server-based URLs only; empty otherwise. getPort() is 0 when the URL gives none.
  [[nodiscard]] const std::u16string& getUser() const noexcept { return user_; }
  [[nodiscard]] const std::u16string& getPassword() const noexcept { return password_; }
  [[nodiscard]] const std::u16string& getHost() const noexcept { return host_; }
  [[nodiscard]] std::uint16_t getPort() const noexcept { return port_; }
  // Server-based URLs: the path with its leading "/" (query and fragment included); other
  // URLs: everything after the scheme's ":".
  [[nodiscard]] const std::u16string& getPath() const noexcept { return path_; }
  [[nodiscard]] std::u16string getText() const;

  friend bool operator==(const Url&, const Url&) = default;

 private:
  std::u16string scheme_;
  bool hasAuthority_ = false;
  bool hasPassword_ = false;
  bool hasUserInfo_ = false;
  std::u16string user_;
  std::u16string password_;
  std::u16string host_;
  std::uint16_t port_ = 0;
  std::u16string path_;
};

using HostResolver = std::function<std::vector<std::string>(std::string_view host)>;

// The system's addresses of `host` as numeric text ("127.0.0.1", "::1"); empty when it does
// not resolve.
[[nodiscard]] SI_RUNTIME_API std::vector<std::string> resolveHostAddresses(std::string_view host);
// Makes `resolver` the process-wide host resolver (safe from any thread); an empty function
// gives back the system's. Returns the one it replaces (empty for the system's).
SI_RUNTIME_API HostResolver setHostResolver(HostResolver resolver);
// The addresses of `host` through the process-wide resolver.
[[nodiscard]] SI_RUNTIME_API std::vector<std::string> resolveHost(std::string_view host);

[[nodiscard]] SI_RUNTIME_API bool sameHostAddress(std::string_view hostA, std::string_view hostB);
// The same through `resolver` (empty: the process-wide one).
[[nodiscard]] SI_RUNTIME_API bool sameHostAddress(std::string_view hostA, std::string_view hostB,
                                                  const HostResolver& resolver);

}  // namespace si
