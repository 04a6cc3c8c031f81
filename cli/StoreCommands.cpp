#include "cli/StoreCommands.h"

namespace si::cli {

std::string damagedStoreAdvice(const std::string& db) {
  return "'calfilter store check --db " + db + "' says what is damaged; 'calfilter store recover NEW.db --db " + db +
         "' copies every record that can still be read into the new store NEW.db";
}

}  // namespace si::cli
