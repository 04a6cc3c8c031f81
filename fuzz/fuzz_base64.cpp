// Any text as Base64: what decodes encodes to a text that decodes to the same bytes; any
// bytes encode (with and without line breaks) to text that decodes back to them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/Base64.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = si::decodeBase64(std::string_view(reinterpret_cast<const char*>(data), size));
  if (decoded) {
    auto again = si::decodeBase64(si::encodeBase64(*decoded));
    check(again && *again == *decoded);
  }
  std::span<const std::uint8_t> bytes(data, size);
  for (std::size_t line : {std::size_t{0}, std::size_t{76}, std::size_t{1}}) {
    auto back = si::decodeBase64(si::encodeBase64(bytes, line));
    check(back && back->size() == size && std::equal(back->begin(), back->end(), data));
  }
  return 0;
}
