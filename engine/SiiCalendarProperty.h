// The calendar property tree: the one in-memory model every format reads into and writes from.
//
// A node is a leaf property (one content line) or a component: Name "BEGIN", ValueText the
// component name and Value a Sequence<SiiCalendarProperty> of its children in document order.
// The root of a tree is a Sequence<SiiCalendarProperty> of VCALENDAR components. Nodes,
// parameters and recurrences are plain values; copying a node copies its whole subtree.
//
// The tree's text. A tree holds its text in one of two forms, and every producer and consumer
// says which it deals in:
// - Read form, made by the readers (text, XML, CDE): a leaf's ValueText is the value with every
//   escape resolved ("a, b" for the line SUMMARY:a\, b; a line break is an LF), and Value is
//   the typed value converted from it. A value whose typed form is its text (TEXT, CAL-ADDRESS,
//   URI, no type or an unknown one: SiValueDataType::isTextType) is held once, in ValueText,
//   and Value stays empty; BINARY and PERIOD values have no typed value either (the VALUE
//   parameter tells them apart). Parameter names and values are resolved likewise.
// - Writable form, taken by the writers: a leaf's ValueText is the finished value text, already
//   escaped for its value type (SiAddProperty::EscapeString for TEXT; dates, durations and
//   offsets formatted by SiDateTime and SiAddProperty); Value is not looked at. Parameter values
//   are plain text: the writer quotes them (maybeDoubleQuote).
// SiMakeWritable (SiWritableTree.h) turns a read tree into writable form; nothing else
// re-escapes or unescapes reader output. The writer never puts a raw CR or LF into a content
// line: in a ValueText a line break goes out as "\n", in a name or a parameter it is dropped.
// A component carries its name in ValueText on both sides (upper case after reading).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/Any.h"
#include "platform/DateTime.h"
#include "platform/Sequence.h"

namespace si {

// The values of a parameter: a vector of strings that holds one value without an allocation
// of its own (almost every parameter has exactly one). Contiguous, with the vector operations
// the engine and its callers use.
class SiParameterValues {
 public:
  using value_type = std::u16string;
  using size_type = std::size_t;
  using reference = std::u16string&;
  using const_reference = const std::u16string&;
  using iterator = std::u16string*;
  using const_iterator = const std::u16string*;

  SiParameterValues() noexcept {}
  SiParameterValues(std::initializer_list<std::u16string> values) { copyFrom(values.begin(), values.size()); }
  SiParameterValues(const SiParameterValues& o) { copyFrom(o.data(), o.size_); }
  SiParameterValues(SiParameterValues&& o) noexcept { take(o); }
  SiParameterValues& operator=(const SiParameterValues& o) {
    if (this != &o) {
      SiParameterValues copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  SiParameterValues& operator=(SiParameterValues&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  ~SiParameterValues() { release(); }

  [[nodiscard]] size_type size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] size_type capacity() const noexcept { return capacity_; }

  [[nodiscard]] std::u16string* data() noexcept { return capacity_ <= 1 ? &one_ : many_; }
  [[nodiscard]] const std::u16string* data() const noexcept { return capacity_ <= 1 ? &one_ : many_; }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }

  std::u16string& operator[](size_type i) noexcept { return data()[i]; }
  const std::u16string& operator[](size_type i) const noexcept { return data()[i]; }
  std::u16string& front() noexcept { return data()[0]; }
  const std::u16string& front() const noexcept { return data()[0]; }
  std::u16string& back() noexcept { return data()[size_ - 1]; }
  const std::u16string& back() const noexcept { return data()[size_ - 1]; }

  void push_back(const std::u16string& v) { emplace_back(v); }
  void push_back(std::u16string&& v) { emplace_back(std::move(v)); }
  template <class... Args>
  std::u16string& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // Built before the storage moves: an argument may refer to one of the values.
      std::u16string value(std::forward<Args>(args)...);
      grow(capacity_ * 2);
      return *new (data() + size_++) std::u16string(std::move(value));
    }
    std::u16string* place = new (data() + size_) std::u16string(std::forward<Args>(args)...);
    ++size_;
    return *place;
  }
  void reserve(size_type n) {
    if (n > capacity_) grow(n);
  }
  void clear() noexcept {
    for (std::u16string& v : *this) v.~basic_string();
    size_ = 0;
  }

  friend bool operator==(const SiParameterValues& a, const SiParameterValues& b) {
    if (a.size_ != b.size_) return false;
    for (size_type i = 0; i < a.size_; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

 private:
  // Fills an empty vector with copies of `n` values. A copy that throws leaves nothing behind:
  // the values made so far and the heap array are given back before the error goes on (the
  // destructor of an object whose constructor throws never runs).
  void copyFrom(const std::u16string* values, size_type n) {
    try {
      reserve(n);
      for (size_type i = 0; i < n; ++i) push_back(values[i]);
    } catch (...) {
      release();
      throw;
    }
  }
  void grow(size_type n) {
    n = n < 2 ? 2 : n;  // the heap form holds at least two
    std::allocator<std::u16string> allocator;
    std::u16string* fresh = allocator.allocate(n);
    std::u16string* old = data();
    for (std::uint32_t i = 0; i < size_; ++i) {
      new (fresh + i) std::u16string(std::move(old[i]));
      old[i].~basic_string();
    }
    if (capacity_ > 1) allocator.deallocate(many_, capacity_);
    many_ = fresh;
    capacity_ = static_cast<std::uint32_t>(n);
  }
  // Empties the values and gives back the heap array; leaves the inline form.
  void release() noexcept {
    clear();
    if (capacity_ > 1) std::allocator<std::u16string>().deallocate(many_, capacity_);
    capacity_ = 1;
  }
  // Takes the values of `o` (this holds none and is in the inline form), leaving `o` empty.
  void take(SiParameterValues& o) noexcept {
    if (o.capacity_ > 1) {
      many_ = o.many_;
      capacity_ = o.capacity_;
      size_ = o.size_;
      o.capacity_ = 1;
      o.size_ = 0;
    } else if (o.size_ == 1) {
      new (&one_) std::u16string(std::move(o.one_));
      size_ = 1;
      o.clear();
    }
  }

  // The inline form (capacity 1) holds its value, when there is one, in one_; a larger
  // capacity keeps the values in a heap array.
  union {
    std::u16string one_;
    std::u16string* many_;
  };
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 1;
};

struct SiParameter {
  std::u16string Name;       // upper case as read
  SiParameterValues Values;  // quotes removed; empty when there was no '='

  // The value at `index`, or an empty string past the end.
  [[nodiscard]] std::u16string getTextFromParam(std::size_t index) const;
  // The first value of a LANGUAGE parameter, else empty.
  [[nodiscard]] std::u16string GetLanguage() const;
  // The first value of a TZID parameter, else empty.
  [[nodiscard]] std::u16string getTZID() const;
  // False only for RELATED=END (exact case): a trigger is relative to the start otherwise.
  [[nodiscard]] bool GetRelated() const;
  // The form in which `value` is written into a content line: double quotes become "%x22",
  // and a value holding ';', ':', ',' or a space is enclosed in double quotes.
  static std::u16string maybeDoubleQuote(const std::u16string& value);

  friend bool operator==(const SiParameter&, const SiParameter&) = default;
};

struct SiRecurrence {
  std::vector<std::int16_t> BySecond;
  std::vector<std::int16_t> ByMinute;
  std::vector<std::int16_t> ByHour;
  std::vector<std::int16_t> ByDayOrdinal;  // 0 where the entry had no number
  std::vector<std::int16_t> ByDayWeekday;  // MO=1 ... SU=7, 0 for an unknown name
  std::vector<std::int16_t> ByMonthDay;
  std::vector<std::int16_t> ByYearDay;
  std::vector<std::int16_t> ByWeekNo;
  std::vector<std::int16_t> ByMonth;
  std::vector<std::int16_t> BySetPos;
  std::int16_t Freq = 0;  // 0 none/secondly/minutely/hourly, 1 daily ... 4 yearly
  std::int16_t Wkst = 0;  // MO=1 ... SU=7, 0 absent or unknown
  bool HasUntil = false;
  DateTime Until;
  std::int16_t Interval = 0;
  std::int32_t Count = 0;

  // Set Freq / Wkst from a keyword (case ignored); an unknown keyword sets 0.
  void SetFreq(const std::string& keyword);
  void SetWkst(const std::string& keyword);

  friend bool operator==(const SiRecurrence&, const SiRecurrence&) = default;
};

struct SiiCalendarProperty {
  std::u16string Name;
  std::u16string ValueText;
  Any Value;
  std::vector<SiParameter> Parameters;

  // The registered description of this structure (registered at library load).
  static Type getClassReflection();
  // The type of a component's child sequence, Sequence<SiiCalendarProperty>.
  static Type getSequenceType();

  // The children of a component node, or null when Value holds no child sequence.
  [[nodiscard]] const Sequence<SiiCalendarProperty>* children() const;
  [[nodiscard]] Sequence<SiiCalendarProperty>* children();
  [[nodiscard]] bool isComponent() const { return children() != nullptr; }

  friend bool operator==(const SiiCalendarProperty&, const SiiCalendarProperty&) = default;
};

using SiPropertySequence = Sequence<SiiCalendarProperty>;

inline Type getReflection(SiiCalendarProperty*) { return SiiCalendarProperty::getClassReflection(); }
// The registered description of SiRecurrence.
Type getReflection(SiRecurrence*);

// Registers both structures with the runtime, and releases them again. The component library
// calls these at load and unload; tests and tools that link the engine directly call them
// through SiTypeRegistration.
void registerEngineTypes();
void releaseEngineTypes();

// Registers the engine types for the lifetime of the object.
class SiTypeRegistration {
 public:
  SiTypeRegistration() { registerEngineTypes(); }
  ~SiTypeRegistration() { releaseEngineTypes(); }
  SiTypeRegistration(const SiTypeRegistration&) = delete;
  SiTypeRegistration& operator=(const SiTypeRegistration&) = delete;
};

}  // namespace si
