// Casing of 16-bit text by English (United States) rules, language code 1033.
//
// Base of the classes that upper-case names and keywords (the value-type lookup, the readers).
#pragma once

#include <string>

#include "platform/Casing.h"

namespace si {

class SiTools {
 public:
  SiTools() = default;
  virtual ~SiTools() = default;
  SiTools(const SiTools&) = default;
  SiTools& operator=(const SiTools&) = default;

  // A new string, upper- or lower-cased; its length is that of `text`.
  [[nodiscard]] virtual std::u16string UpperUString(const std::u16string& text) const;
  [[nodiscard]] virtual std::u16string LowerUString(const std::u16string& text) const;

 protected:
  [[nodiscard]] const Casing& casing() const noexcept { return casing_; }

 private:
  Casing casing_{Casing::kEnglishUS};
};

}  // namespace si
