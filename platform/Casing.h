// English (United States) upper- and lower-casing, language code 1033.
//
// ASCII letters and the letters of Latin-1 Supplement and Latin Extended-A are cased; every
// other character is left as it is, so a string keeps its length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/RuntimeExport.h"

namespace si {

class SI_RUNTIME_API Casing {
 public:
  static constexpr std::uint16_t kEnglishUS = 1033;
  explicit Casing(std::uint16_t languageCode = kEnglishUS) : language_(languageCode) {}

  [[nodiscard]] std::u16string toUpper(std::u16string_view text) const;
  [[nodiscard]] std::u16string toLower(std::u16string_view text) const;
  void toUpperInPlace(std::u16string& text) const;
  [[nodiscard]] std::uint16_t language() const noexcept { return language_; }

  [[nodiscard]] static char16_t upper(char16_t c) noexcept;
  [[nodiscard]] static char16_t lower(char16_t c) noexcept;

 private:
  std::uint16_t language_;
};

// ASCII-only casing of byte strings, for keyword lookups.
[[nodiscard]] SI_RUNTIME_API bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept;

}  // namespace si
