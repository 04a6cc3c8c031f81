/*
 * Splits URL text into parts, rebuilds it, and compares hosts by name or by address. Parsing trims
 * and screens the text, settles the scheme, then takes one of three paths: mail addresses, an
 * opaque rest, or an authority cut into user info, host and port. Host comparison goes through a
 * resolver passed by the caller or the process-wide one, which a mutex guards; the system lookup
 * serves when neither is set.
 */
#include "platform/Url.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/Casing.h"
#include "platform/NumberParse.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

bool isAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::u16string asciiLowered(std::u16string_view s) {
  std::u16string out(s);
  std::transform(out.begin(), out.end(), out.begin(), asciiLower);
  return out;
}

bool isTrimmed(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Characters that cannot stand in a URL as written (RFC 1738 2.2 "unsafe", plus controls).
bool isForbidden(char16_t c) {
  return c < 0x20 || c == 0x7F || std::u16string_view(u" <>\"{}|\\^`").find(c) != std::u16string_view::npos;
}

// RFC 3986 3.1: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) before the first ":".
std::size_t schemeLength(std::u16string_view s) {
  if (s.empty() || !isAsciiAlpha(s[0])) return 0;
  std::size_t i = 1;
  while (i < s.size() && (isAsciiAlpha(s[i]) || isAsciiDigit(s[i]) || s[i] == u'+' || s[i] == u'-' || s[i] == u'.')) ++i;
  return i < s.size() && s[i] == u':' ? i : 0;
}

// Checks each comma-separated piece before the '?'. A trailing comma, as in "a@b,", leaves an
// empty last piece with no '@' and refuses the whole list.
bool isMailAddressList(std::u16string_view rest) {
  std::u16string_view addresses = rest.substr(0, rest.find(u'?'));
  if (addresses.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = addresses.find(u',', start);
    std::u16string_view one = addresses.substr(start, comma == std::u16string_view::npos ? comma : comma - start);
    std::size_t at = one.rfind(u'@');
    if (at == std::u16string_view::npos || at == 0 || at + 1 == one.size()) return false;
    if (comma == std::u16string_view::npos) return true;
    start = comma + 1;
  }
}

bool isHostName(std::u16string_view host) {
  // Only the characters between the brackets are checked, not the address grammar.
  if (host.size() >= 2 && host.front() == u'[' && host.back() == u']') {
    return std::all_of(host.begin() + 1, host.end() - 1,
                       [](char16_t c) { return isAsciiDigit(c) || (asciiLower(c) >= u'a' && asciiLower(c) <= u'f') || c == u':' || c == u'.'; });
  }
  // RFC 3986 3.2.2: a name holds no ':' (the port has been taken off already), so that the
  // URL rebuilt from its parts reads back to the same host and port.
  return std::none_of(host.begin(), host.end(), [](char16_t c) { return c == u'[' || c == u']' || c == u'@' || c == u':'; });
}

}  // namespace

std::optional<Url> Url::parse(std::u16string_view text, std::u16string_view defaultScheme) {
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  if (text.empty() || std::any_of(text.begin(), text.end(), isForbidden)) return std::nullopt;

  Url url;
  std::u16string_view rest;
  if (std::size_t n = schemeLength(text); n != 0) {
    url.scheme_ = asciiLowered(text.substr(0, n));
    rest = text.substr(n + 1);
  } else {
    // The appended ':' lets schemeLength check the default by the same rules; an empty default
    // becomes ":" and is refused.
    if (schemeLength(std::u16string(defaultScheme) + u":") == 0) return std::nullopt;
    url.scheme_ = asciiLowered(defaultScheme);
    rest = text;
  }

  if (url.scheme_ == u"mailto") {
    if (!isMailAddressList(rest)) return std::nullopt;
    url.path_ = std::u16string(rest);
    return url;
  }
  if (rest.substr(0, 2) != u"//") {
    if (rest.empty() || url.scheme_ == u"ftp") return std::nullopt;
    url.path_ = std::u16string(rest);
    return url;
  }

  url.hasAuthority_ = true;
  rest.remove_prefix(2);
  // Without a delimiter find_first_of gives npos, which min turns into the full length, leaving
  // the path empty.
  std::size_t authorityEnd = std::min(rest.find_first_of(u"/?#"), rest.size());
  std::u16string_view authority = rest.substr(0, authorityEnd);
  url.path_ = std::u16string(rest.substr(authorityEnd));

  // The last '@' ends the user info and the first ':' within it ends the user: "u:p@q@h" gives
  // user "u", password "p@q" and host "h".
  if (std::size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
    std::u16string_view userInfo = authority.substr(0, at);
    url.hasUserInfo_ = true;
    std::size_t colon = userInfo.find(u':');
    url.user_ = std::u16string(userInfo.substr(0, colon));
    if (colon != std::u16string_view::npos) {
      url.hasPassword_ = true;
      url.password_ = std::u16string(userInfo.substr(colon + 1));
    }
    authority.remove_prefix(at + 1);
  }
  // The port follows the last ":" that is not inside an IPv6 literal.
  std::size_t colon = authority.rfind(u':');
  // In "[::1]" a ']' follows the last ':', so no port is taken; in "[::1]:21" none does, and the
  // port is 21.
  if (colon != std::u16string_view::npos && authority.find(u']', colon) == std::u16string_view::npos) {
    std::u16string_view port = authority.substr(colon + 1);
    if (!port.empty()) {
      std::optional<std::uint32_t> n = parseUInt32(port);
      if (!n || *n > 65535 || port.front() == u'+') return std::nullopt;
      url.port_ = static_cast<std::uint16_t>(*n);
    }
    // The colon goes even when no digits follow, since isHostName refuses a ':' outside brackets.
    authority = authority.substr(0, colon);
  }
  if (!isHostName(authority)) return std::nullopt;
  if (authority.empty() && url.scheme_ == u"ftp") return std::nullopt;
  url.host_ = asciiLowered(authority);
  return url;
}

std::u16string Url::getText() const {
  std::u16string out = scheme_ + u":";
  if (!hasAuthority_) return out + path_;
  out += u"//";
  if (hasUserInfo_) {
    out += user_;
    if (hasPassword_) {
      out += u':';
      out += password_;
    }
    out += u"@";
  }
  out += host_;
  if (port_ != 0) {
    out += u':';
    out += fromUtf8(std::to_string(port_));
  }
  return out + path_;
}

std::vector<std::string> resolveHostAddresses(std::string_view host) {
  std::vector<std::string> addresses;
  std::string name(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  // c_str() would end at an embedded NUL and look up a shorter name than the one given.
  if (name.empty() || name.find('\0') != std::string::npos) return addresses;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type keeps getaddrinfo from listing an address again for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    // NI_NUMERICHOST formats the address as digits instead of looking up a name for it.
    if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
      if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
    }
  }
  freeaddrinfo(found);
  return addresses;
}

namespace {

std::mutex& resolverMutex() {
  static std::mutex m;
  return m;
}

HostResolver& installedResolver() {
  static HostResolver r;
  return r;
}

std::string_view withoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

HostResolver setHostResolver(HostResolver resolver) {
  std::lock_guard lock(resolverMutex());
  HostResolver previous = std::move(installedResolver());
  // Assigned under the same lock as the move above, so no other thread copies the moved-from
  // function.
  installedResolver() = std::move(resolver);
  return previous;
}

std::vector<std::string> resolveHost(std::string_view host) {
  // The resolver is copied under the lock and called outside it: a slow lookup then holds up no
  // other thread, and a resolver may itself call setHostResolver. A replaced resolver can
  // therefore still be running after setHostResolver returns.
  HostResolver r;
  {
    std::lock_guard lock(resolverMutex());
    r = installedResolver();
  }
  return r ? r(withoutBrackets(host)) : resolveHostAddresses(host);
}

bool sameHostAddress(std::string_view hostA, std::string_view hostB) { return sameHostAddress(hostA, hostB, {}); }

bool sameHostAddress(std::string_view hostA, std::string_view hostB, const HostResolver& resolver) {
  // Two empty names are not taken as equal here; they go on to the lookup.
  if (!hostA.empty() && equalsIgnoreAsciiCase(hostA, hostB)) return true;
  auto lookup = [&](std::string_view host) { return resolver ? resolver(withoutBrackets(host)) : resolveHost(host); };
  std::vector<std::string> a = lookup(hostA);
  // With no address for the first host nothing can match, so the second lookup, which may block,
  // is skipped.
  if (a.empty()) return false;
  std::vector<std::string> b = lookup(hostB);
  return std::any_of(a.begin(), a.end(), [&b](const std::string& x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

}  // namespace si
