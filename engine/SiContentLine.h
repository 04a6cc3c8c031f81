// One content line as the parser delivers it (RFC 2445 4.1): the upper-cased name ("BEGIN"
// and "END" delimit components), the parameters in document order and the value text after
// the colon with its escapes resolved.
#pragma once

#include <string>
#include <vector>

#include "engine/SiiCalendarProperty.h"

namespace si {

struct SiContentLine {
  std::u16string Name;
  std::u16string Value;
  std::vector<SiParameter> Parameters;

  // Empties the parameters and sets Name and Value to empty strings (keeping their capacity,
  // as the parser reuses one line).
  void Clear() {
    Name.clear();
    Value.clear();
    Parameters.clear();
  }

  friend bool operator==(const SiContentLine&, const SiContentLine&) = default;
};

}  // namespace si
