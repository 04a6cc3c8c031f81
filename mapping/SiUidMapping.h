// The UID mapping of one import or export: participant resource identifiers and what they
// stand for, from the service's "URLMapping". A later pair replaces the replacement of an
// equal identifier; nothing is ever removed.
#pragma once

#include <map>
#include <string>

#include "mapping/SiServiceContext.h"

namespace si {

class SiUidMapping {
 public:
  // Adds every pair of the service's "URLMapping"; nothing without a service.
  void FillUidMappingFromService(SiServiceContext* service);
  void AddUidMapping(const std::u16string& identifier, const std::u16string& replacement);
  // The replacement of `identifier`, or `identifier` itself when the mapping has none.
  [[nodiscard]] std::u16string GetMappedUid(const std::u16string& identifier) const;
  [[nodiscard]] std::size_t size() const noexcept { return pairs_.size(); }

 private:
  std::map<std::u16string, std::u16string> pairs_;
};

}  // namespace si
