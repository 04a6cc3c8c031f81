#include "platform/TextEncoding.h"

namespace si {

std::string toSystemBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (utf8::isHighSurrogate(c) && i + 1 < text.size() && utf8::isLowSurrogate(text[i + 1])) {
      c = utf8::fromSurrogates(text[i], text[i + 1]);
      ++i;
    }
    std::uint8_t bytes[4];
    const std::size_t n = utf8::encode(c, bytes);
    out.append(reinterpret_cast<const char*>(bytes), n);
  }
  return out;
}

std::u16string fromSystemBytes(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    const utf8::Decoded d = utf8::decode(data + i, bytes.size() - i);
    i += d.length;
    if (!d.valid) {
      out += u'\uFFFD';
    } else if (d.codePoint >= 0x10000) {
      const char32_t c = d.codePoint - 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(d.codePoint);
    }
  }
  return out;
}

}  // namespace si
