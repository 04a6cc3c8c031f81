// Any bytes as a registry file: the loader gives a tree or raises InvalidRegistryException
// naming the line, never anything else; a tree it gives can be walked whole.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/Registry.h"

namespace {

void walk(const si::Reference<si::XRegistryKey>& key, int depth) {
  if (depth > 64) return;
  (void)key->getKeyName();
  if (key->getValueType() == si::RegistryValueType::String) (void)key->getStringValue();
  if (key->getValueType() == si::RegistryValueType::Long) (void)key->getLongValue();
  for (const std::u16string& name : key->getKeyNames()) {
    si::Reference<si::XRegistryKey> sub = key->openKey(name);
    if (!sub) std::abort();
    walk(sub, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    walk(si::readRegistry(in, "fuzz.rdb"), 0);
  } catch (const si::InvalidRegistryException&) {
  }
  return 0;
}
