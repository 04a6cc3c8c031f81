/*
 * Converts between UTF-16 and UTF-8 in one pass each way, joining surrogate pairs before encoding
 * and trimming a worst-case buffer after decoding.
 */
#include "platform/TextEncoding.h"

namespace si {

std::string toSystemBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The bounds test comes before text[i + 1] is read; an unpaired half stays in c and is encoded
    // alone.
    if (utf8::isHighSurrogate(c) && i + 1 < text.size() && utf8::isLowSurrogate(text[i + 1])) {
      c = utf8::fromSurrogates(text[i], text[i + 1]);
      ++i;
    }
    utf8::append(out, c);
  }
  return out;
}

std::u16string fromSystemBytes(std::string_view bytes) {
  // At most one unit per byte: a four-byte sequence becomes two.
  std::u16string out(bytes.size(), u'\0');
  char16_t* end = utf8::decodeTo(out.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

}  // namespace si
