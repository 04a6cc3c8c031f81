// Base64 with the alphabet and "=" padding of RFC 2045 6.8.
//
// encodeBase64 writes one unbroken line unless `lineLength` is given, in which case a CR LF
// follows every `lineLength` characters but the last line (as MIME bodies are written, 76).
// decodeBase64 skips CR, LF, blanks and tabs anywhere; it accepts text with or without the
// final padding. It gives nullopt for any other character outside the alphabet, padding that
// is not at the end (or more than two "="), data after the padding, or a final group of a
// single character, which cannot carry a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RuntimeExport.h"

namespace si {

[[nodiscard]] SI_RUNTIME_API std::string encodeBase64(std::span<const std::uint8_t> bytes, std::size_t lineLength = 0);
[[nodiscard]] SI_RUNTIME_API std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace si
