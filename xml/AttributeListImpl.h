// The attribute list the XML export hands with each start tag: (name, type, value) entries in
// the order they were added. A name added twice is kept twice.
#pragma once

#include <string>
#include <vector>

#include "platform/Interface.h"
#include "platform/Sax.h"

namespace si {

class AttributeListImpl final : public ImplHelper<XAttributeList> {
 public:
  AttributeListImpl() { entries_.reserve(20); }
  AttributeListImpl(const AttributeListImpl& other) : ImplHelper(), entries_(other.entries_) {}

  std::int32_t getLength() override { return static_cast<std::int32_t>(entries_.size()); }
  std::u16string getNameByIndex(std::int32_t i) override;
  std::u16string getTypeByIndex(std::int32_t i) override;
  std::u16string getValueByIndex(std::int32_t i) override;
  std::u16string getTypeByName(const std::u16string& name) override;
  std::u16string getValueByName(const std::u16string& name) override;

  void addAttribute(std::u16string name, std::u16string type, std::u16string value);
  void clear() noexcept { entries_.clear(); }
  // True when an entry is named `name`.
  [[nodiscard]] bool has(const std::u16string& name) const;

 private:
  struct Entry {
    std::u16string name;
    std::u16string type;
    std::u16string value;
  };
  [[nodiscard]] const Entry* at(std::int32_t i) const;
  [[nodiscard]] const Entry* find(const std::u16string& name) const;

  std::vector<Entry> entries_;
};

}  // namespace si
