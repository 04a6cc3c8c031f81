#include "engine/SiTools.h"

namespace si {

// The system text encoding is lossless UTF-8, so casing the 16-bit text directly gives what
// converting to bytes, casing and converting back gives.
std::u16string SiTools::UpperUString(const std::u16string& text) const { return casing_.toUpper(text); }

std::u16string SiTools::LowerUString(const std::u16string& text) const { return casing_.toLower(text); }

}  // namespace si
