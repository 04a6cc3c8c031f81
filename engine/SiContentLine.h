// One parsed content line (RFC 2445 4.1): name, parameters and value.
#pragma once

#include <string>
#include <vector>

#include "engine/SiiCalendarProperty.h"

namespace si {

struct SiContentLine {
  std::u16string Name;                  // upper case; "BEGIN" and "END" delimit components
  std::u16string Value;                 // the text after the colon, escapes resolved
  std::vector<SiParameter> Parameters;  // in document order

  void Clear() {
    Name.clear();
    Value.clear();
    Parameters.clear();
  }
};

}  // namespace si
