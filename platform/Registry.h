// Registry keys and a simple registry that lives in memory and is saved to a file.
//
// A key has sub-keys by name and at most one value, a string or a 32-bit integer. Paths are
// names separated by "/"; empty names are skipped, so "/a/b", "a/b" and "a//b/" all name
// sub-key b of sub-key a of the key they are given to, and a leading "/" does not go up to
// the root. A name may hold any character but "/" and must not be empty: a path without a
// name raises InvalidRegistryException. getKeyName() is the key's full path from the root
// ("/" for the root itself); getKeyNames() the names of its direct sub-keys, in code-unit
// order. Reading a value of another type (or none) raises InvalidValueException. Keys of one
// registry may be used from several threads.
//
// saveRegistry writes the tree below a key (any XRegistryKey) to a file in a line format of
// its own, escaping every name and value, through a temporary file renamed over the target,
// so a failed save leaves the old file whole. loadRegistry reads such a file into a new
// registry; a file that is not one, or is damaged, raises InvalidRegistryException naming the
// line; a file that cannot be read raises IOException.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Interface.h"
#include "platform/RuntimeExport.h"
#include "platform/Sequence.h"

namespace si {

SI_RUNTIME_EXCEPTION(InvalidValueException, Exception);

enum class RegistryValueType : std::int32_t { NotDefined = 0, Long = 1, String = 2 };

class SI_RUNTIME_API XRegistryKey : public XInterface {
  SI_INTERFACE(XRegistryKey, XInterface)
  virtual std::u16string getKeyName() = 0;
  // Opens the key at `path` below this one, creating the keys that are missing.
  virtual Reference<XRegistryKey> createKey(const std::u16string& path) = 0;
  // The key at `path` below this one, or null when there is none.
  virtual Reference<XRegistryKey> openKey(const std::u16string& path) = 0;
  virtual Sequence<std::u16string> getKeyNames() = 0;
  virtual RegistryValueType getValueType() = 0;
  virtual void setStringValue(const std::u16string& value) = 0;
  virtual std::u16string getStringValue() = 0;
  virtual void setLongValue(std::int32_t value) = 0;
  virtual std::int32_t getLongValue() = 0;
};

// The root key of a new, empty registry.
SI_RUNTIME_API Reference<XRegistryKey> createRegistry();
SI_RUNTIME_API void saveRegistry(const Reference<XRegistryKey>& root, const std::string& path);
SI_RUNTIME_API Reference<XRegistryKey> loadRegistry(const std::string& path);
// loadRegistry's reader on a stream; `path` names the file in messages.
SI_RUNTIME_API Reference<XRegistryKey> readRegistry(std::istream& in, const std::string& path);

}  // namespace si
