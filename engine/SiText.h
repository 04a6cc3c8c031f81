// SiText: an immutable UTF-16 string in one machine word, the form in which the property tree
// holds its names and texts.
//
// A text is one of:
// - empty (no storage);
// - up to kInline code units held in the word itself ("UID" values, "a", most parameter
//   values of one letter);
// - a name of the static table (the grammar's property, component and parameter names, made
//   once for the process and never freed): copying it copies the word;
// - a counted block on the heap holding the code units and a terminating 0: copies share the
//   block, the last one gives it back. The count is atomic, so texts may be copied and
//   released on several threads (trees are built on one thread and handed to another).
// A text never changes once made; assigning makes or shares another one.
//
// It reads like a const std::u16string: size(), data(), iteration, find(), substr() (a
// std::u16string), comparison with strings, views and literals, and an implicit conversion to
// std::u16string_view; str() makes a std::u16string. data() is not 0-terminated for the texts
// held in the word.
#pragma once

#include <atomic>
#include <bit>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace si {

class SiText {
 public:
  using value_type = char16_t;
  using size_type = std::size_t;
  using const_iterator = const char16_t*;
  using iterator = const char16_t*;
  static constexpr size_type npos = std::u16string_view::npos;
  // Code units held in the word itself.
  static constexpr size_type kInline = 3;
  // The longest text (a longer one throws std::length_error).
  static constexpr size_type kMaxLength = 0xFFFFFFFEu;

  SiText() noexcept = default;
  SiText(std::u16string_view text) { make(text.data(), text.size()); }  // NOLINT: implicit like a string
  SiText(const std::u16string& text) { make(text.data(), text.size()); }  // NOLINT
  SiText(const char16_t* text) { make(text, std::char_traits<char16_t>::length(text)); }  // NOLINT
  SiText(const char16_t* text, size_type length) { make(text, length); }
  SiText(const SiText& o) noexcept { std::memcpy(u_, o.u_, sizeof u_); acquire(); }
  SiText(SiText&& o) noexcept {
    std::memcpy(u_, o.u_, sizeof u_);
    o.setBits(0);
  }
  SiText& operator=(const SiText& o) noexcept {
    SiText copy(o);
    swap(copy);
    return *this;
  }
  SiText& operator=(SiText&& o) noexcept {
    SiText taken(std::move(o));
    swap(taken);
    return *this;
  }
  SiText& operator=(std::u16string_view text) { return *this = SiText(text); }
  SiText& operator=(const std::u16string& text) { return *this = SiText(text); }
  SiText& operator=(const char16_t* text) { return *this = SiText(text); }
  ~SiText() { release(); }

  // The text of the static table equal to `text`, or else a new text. Names read from a file
  // go through here, so that the grammar's names cost no memory of their own.
  [[nodiscard]] static SiText name(std::u16string_view text);

  void swap(SiText& o) noexcept {
    const std::uint64_t mine = bits();
    setBits(o.bits());
    o.setBits(mine);
  }
  void clear() noexcept { SiText().swap(*this); }

  [[nodiscard]] size_type size() const noexcept {
    if (u_[0] & kInlineTag) return (u_[0] >> 1) & 3;
    const Block* b = block();
    return b != nullptr ? b->size : 0;
  }
  [[nodiscard]] size_type length() const noexcept { return size(); }
  [[nodiscard]] bool empty() const noexcept { return bits() == 0; }
  [[nodiscard]] const char16_t* data() const noexcept {
    const Block* b = (u_[0] & kInlineTag) ? nullptr : block();
    return b != nullptr ? b->units() : &u_[1];  // an empty text's word is all zeros
  }
  [[nodiscard]] std::u16string_view view() const noexcept { return {data(), size()}; }
  operator std::u16string_view() const noexcept { return view(); }  // NOLINT: reads as a string
  [[nodiscard]] std::u16string str() const { return std::u16string(view()); }

  [[nodiscard]] const_iterator begin() const noexcept { return data(); }
  [[nodiscard]] const_iterator end() const noexcept { return data() + size(); }
  char16_t operator[](size_type i) const noexcept { return data()[i]; }
  [[nodiscard]] char16_t front() const noexcept { return data()[0]; }
  [[nodiscard]] char16_t back() const noexcept { return data()[size() - 1]; }

  [[nodiscard]] size_type find(std::u16string_view s, size_type from = 0) const noexcept { return view().find(s, from); }
  [[nodiscard]] size_type find(char16_t c, size_type from = 0) const noexcept { return view().find(c, from); }
  [[nodiscard]] size_type rfind(char16_t c, size_type from = npos) const noexcept { return view().rfind(c, from); }
  [[nodiscard]] size_type find_first_of(std::u16string_view s, size_type from = 0) const noexcept {
    return view().find_first_of(s, from);
  }
  [[nodiscard]] size_type find_first_not_of(std::u16string_view s, size_type from = 0) const noexcept {
    return view().find_first_not_of(s, from);
  }
  [[nodiscard]] bool starts_with(std::u16string_view s) const noexcept { return view().starts_with(s); }
  [[nodiscard]] bool ends_with(std::u16string_view s) const noexcept { return view().ends_with(s); }
  [[nodiscard]] std::u16string substr(size_type from, size_type count = npos) const {
    return std::u16string(view().substr(from, count));
  }
  [[nodiscard]] int compare(std::u16string_view s) const noexcept { return view().compare(s); }

  friend bool operator==(const SiText& a, const SiText& b) noexcept { return a.bits() == b.bits() || a.view() == b.view(); }
  friend bool operator==(const SiText& a, std::u16string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const SiText& a, const std::u16string& b) noexcept { return a.view() == b; }
  friend bool operator==(const SiText& a, const char16_t* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SiText& a, const SiText& b) noexcept { return a.view() <=> b.view(); }
  friend std::strong_ordering operator<=>(const SiText& a, std::u16string_view b) noexcept { return a.view() <=> b; }
  friend std::u16string operator+(const SiText& a, std::u16string_view b) {
    std::u16string out(a.view());
    out += b;
    return out;
  }
  friend std::u16string operator+(std::u16string_view a, const SiText& b) {
    std::u16string out(a);
    out += b.view();
    return out;
  }
  template <class T>
    requires std::same_as<T, SiText>
  friend std::u16string operator+(const SiText& a, const T& b) {
    return a + b.view();
  }

 private:
  // The heap form: the count, the length and the code units with a terminating 0.
  struct Block {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
    [[nodiscard]] const char16_t* units() const noexcept { return reinterpret_cast<const char16_t*>(this + 1); }
    [[nodiscard]] char16_t* units() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
  };
  static_assert(sizeof(Block) == 8 && alignof(Block) <= 8);
  // The low bits of the word: 1 for the inline form (its length in the next two bits and the
  // units in the upper three quarters of the word), 2 for a block of the static table.
  static constexpr std::uint64_t kInlineTag = 1;
  static constexpr std::uint64_t kStaticTag = 2;
  static_assert(std::endian::native == std::endian::little, "the inline form keeps its tag in the first unit");
  static_assert(sizeof(void*) <= sizeof(std::uint64_t));

  friend class SiTextTable;
  static SiText fromStatic(const Block* b) noexcept {
    SiText t;
    t.setBits(reinterpret_cast<std::uintptr_t>(b) | kStaticTag);
    return t;
  }
  static Block* newBlock(const char16_t* text, size_type length);

  [[nodiscard]] std::uint64_t bits() const noexcept {
    std::uint64_t b;
    std::memcpy(&b, u_, sizeof b);
    return b;
  }
  void setBits(std::uint64_t b) noexcept { std::memcpy(u_, &b, sizeof b); }
  [[nodiscard]] const Block* block() const noexcept {
    return reinterpret_cast<const Block*>(static_cast<std::uintptr_t>(bits() & ~std::uint64_t{3}));
  }
  [[nodiscard]] bool counted() const noexcept {
    const std::uint64_t b = bits();
    return b != 0 && (b & 3) == 0;
  }
  void acquire() const noexcept {
    if (counted()) const_cast<Block*>(block())->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;
  void make(const char16_t* text, size_type length) {
    if (length == 0) return;
    if (length <= kInline) {
      u_[0] = static_cast<char16_t>(kInlineTag | (length << 1));
      for (size_type i = 0; i < length; ++i) u_[i + 1] = text[i];
      return;
    }
    setBits(reinterpret_cast<std::uintptr_t>(newBlock(text, length)));
  }

  // The word: a tagged pointer, or the inline form (tag and length in the first unit, which on
  // a little-endian machine holds the pointer's low bits).
  alignas(8) char16_t u_[4] = {};
};

inline void swap(SiText& a, SiText& b) noexcept { a.swap(b); }

}  // namespace si

template <>
struct std::hash<si::SiText> {
  std::size_t operator()(const si::SiText& t) const noexcept { return std::hash<std::u16string_view>()(t.view()); }
};
