#include "engine/SiText.h"

#include <array>
#include <new>
#include <stdexcept>

#include "engine/SiGrammar.h"

namespace si {

// The static names: every name of the component grammar, BEGIN and END, and the parameter
// names of RFC 2445 4.2 and of the mappings. Made once, on first use, and kept for the life of
// the process; looked up by an open-addressing hash of their code units.
class SiTextTable {
 public:
  static const SiTextTable& instance() {
    static const SiTextTable table;
    return table;
  }

  [[nodiscard]] const SiText::Block* find(std::u16string_view text) const noexcept {
    if (text.size() > kLongest) return nullptr;
    for (std::size_t slot = hash(text) & kMask;; slot = (slot + 1) & kMask) {
      const SiText::Block* b = slots_[slot];
      if (b == nullptr) return nullptr;
      if (b->size == text.size() && std::u16string_view(b->units(), b->size) == text) return b;
    }
  }

 private:
  static constexpr std::size_t kSlots = 512;
  static constexpr std::size_t kMask = kSlots - 1;
  static constexpr std::size_t kLongest = 32;
  static constexpr const char* kParameterNames[] = {
      "ALTREP", "CN", "CUTYPE", "DELEGATED-FROM", "DELEGATED-TO", "DIR", "ENCODING", "FMTTYPE", "FBTYPE",
      "LANGUAGE", "MEMBER", "PARTSTAT", "RANGE", "RELATED", "RELTYPE", "ROLE", "RSVP", "SENT-BY", "TZID",
      "VALUE", "X-NAME", "X-TIME", "X-UPDATE", "X-ROLE", "X-PARTSTAT", "X-NOTE", "X-CALENDARADDRESS",
      "X-ADDRESS", "BEGIN", "END"};

  static std::size_t hash(std::u16string_view text) noexcept {
    std::size_t h = 2166136261u;
    for (char16_t c : text) h = (h ^ c) * 16777619u;
    return h ^ (h >> 9);
  }

  SiTextTable() {
    for (const char* name : kParameterNames) add(name);
    for (const SiDataTypeList* list : {aSiStartList, aSiVCalendarList, aSiVEventList, aSiVTodoList, aSiVAlarmList,
                                       aSiVTimeZoneList, aSiStandardOrDaylightList}) {
      for (const SiDataTypeList* row = list; row->name != nullptr; ++row) add(row->name);
    }
  }

  void add(const char* ascii) {
    std::u16string text;
    for (const char* c = ascii; *c != 0; ++c) text += static_cast<char16_t>(*c);
    if (text.size() <= SiText::kInline || find(text) != nullptr) return;  // held in the word anyway
    std::size_t slot = hash(text) & kMask;
    while (slots_[slot] != nullptr) slot = (slot + 1) & kMask;
    slots_[slot] = SiText::newBlock(text.data(), text.size());
  }

  std::array<const SiText::Block*, kSlots> slots_{};
};

SiText::Block* SiText::newBlock(const char16_t* text, size_type length) {
  // The length is kept in 32 bits; the reader's line bound is far below it.
  if (length > kMaxLength) throw std::length_error("SiText: text longer than 2^32 - 2 code units");
  void* memory = ::operator new(sizeof(Block) + (length + 1) * sizeof(char16_t));
  Block* b = new (memory) Block;
  b->refs.store(1, std::memory_order_relaxed);
  b->size = static_cast<std::uint32_t>(length);
  std::memcpy(b->units(), text, length * sizeof(char16_t));
  b->units()[length] = 0;
  return b;
}

void SiText::release() noexcept {
  if (!counted()) return;
  Block* b = const_cast<Block*>(block());
  if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b->~Block();
    ::operator delete(b);
  }
}

SiText SiText::name(std::u16string_view text) {
  if (text.size() > kInline) {
    if (const Block* b = SiTextTable::instance().find(text)) return fromStatic(b);
  }
  return SiText(text);
}

}  // namespace si
