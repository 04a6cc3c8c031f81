// Parameter lookups of the import.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SiMapper.h"
#include "engine/SiiCalendarProperty.h"

namespace si {

// The first value of the last parameter named exactly `name`; empty when there is none.
[[nodiscard]] std::u16string GetParameter(std::span<const SiParameter> parameters, std::u16string_view name);
// The same value without a copy: it lives as long as `parameters` (an empty one for ever).
[[nodiscard]] std::u16string_view ParameterText(std::span<const SiParameter> parameters, std::u16string_view name);

// The first parameter named exactly `name`, or null.
[[nodiscard]] const SiParameter* FindFirstParameter(std::span<const SiParameter> parameters,
                                                    std::u16string_view name);

// SiMapper::MapINT16For of a 16-bit text without a conversion: text holding any non-ASCII
// character, or longer than any keyword, matches no row.
[[nodiscard]] bool MapKeyword(std::u16string_view keyword, const SiMapper::QxPrefINT16Map* table, std::int16_t& value);

// True when `value` equals the ASCII keyword `keyword` with ASCII case ignored: RFC 2445 4.2
// makes the values of VALUE, ENCODING, RELATED and the other enumerated parameters
// case-insensitive.
[[nodiscard]] bool SameKeyword(std::u16string_view value, std::string_view keyword) noexcept;

}  // namespace si

namespace si {

// The attachment of an e-mail reminder's ATTACH `node`: `mimeType` := its FMTTYPE; for a
// Base64 binary value (VALUE=BINARY, ENCODING=BASE64, case ignored) `bytes` := the decoded
// bytes. False only when such a value's text is not valid Base64 (`bytes` stays empty).
bool GetAttach(const SiiCalendarProperty& node, Sequence<std::int8_t>& bytes, std::u16string& mimeType);

}  // namespace si
