// Any text as a URL (the first byte picks the default scheme): a URL that parses rebuilds to
// a text that parses to the same URL and rebuilds to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/TextEncoding.h"
#include "platform/Url.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::u16string_view kSchemes[] = {u"", u"mailto", u"ftp", u"http"};
  std::u16string_view scheme = kSchemes[data[0] % 4];
  std::u16string text = si::fromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  auto url = si::Url::parse(text, scheme);
  if (!url) return 0;
  std::u16string rebuilt = url->getText();
  auto again = si::Url::parse(rebuilt);
  check(again.has_value());
  check(again->getText() == rebuilt);
  check(again->getScheme() == url->getScheme() && again->getHost() == url->getHost() &&
        again->getPort() == url->getPort() && again->getPath() == url->getPath());
  return 0;
}
