// The calendar property tree: the one in-memory model every format reads into and writes from.
//
// A node is a leaf property (one content line) or a component: Name "BEGIN", ValueText the
// component name and Value a Sequence<SiiCalendarProperty> of its children in document order.
// The root of a tree is a Sequence<SiiCalendarProperty> of VCALENDAR components. Nodes,
// parameters and recurrences are plain values; copying a node copies its whole subtree.
//
// A node is four words, as dense files hold millions of them: its names and texts are SiText
// (immutable, shared by copies; the grammar's names come from a static table and cost nothing
// per node, SiText::name), its typed value an SiNodeValue (an Any on the heap, none for a value
// held as text) and its parameters an SiCompactVector (nothing for a node without any). A
// parameter is three words: its name and values (one held in place) are SiText too.
//
// The tree's text is plain, whoever made the tree (the readers of text, XML and CDE, and the
// export): a leaf's ValueText is the value with every escape resolved ("a, b" for the line
// SUMMARY:a\, b; a line break is an LF; the entries of a CATEGORIES list are separated by
// its commas), and Value is the typed value converted from it, or nothing when the text holds
// no value of its type (an empty DUE, a date without its digits: the reader reports it as
// "malformed value"). A value whose typed form is its text (TEXT, CAL-ADDRESS, URI, no type or
// an unknown one: SiValueDataType::isTextType) is held once, in ValueText, and Value stays
// empty; BINARY and PERIOD values have no typed value either (the VALUE parameter tells them
// apart). The export puts every typed value (times, rules, durations, offsets, numbers,
// booleans) as a typed Value without text. Parameter names and values are plain text too.
// DATE and DATE-TIME values are SiTimeValue (which says floating, UTC, zoned with its TZID,
// or date), for EXDATE and RDATE always a Sequence<SiTimeValue> (SiTimeValue.h); a RECUR
// value's UNTIL carries its kind too.
// The text writer escapes each value by its type as the parser unescapes it, quotes
// parameter values where needed (maybeDoubleQuote) and formats a typed value that has no text
// (SiValueFormat); the XML writers write the plain text in their own forms. No tree holds
// escaped text, and nothing re-escapes or unescapes reader output.
// The writer never puts a raw CR or LF into a content line: in a ValueText a line break goes
// out as "\n", in a name or a parameter it is dropped. A component carries its name in
// ValueText on both sides (upper case after reading).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/SiCompactVector.h"
#include "engine/SiText.h"
#include "engine/SiTimeValue.h"
#include "platform/Any.h"
#include "platform/DateTime.h"
#include "platform/Sequence.h"

namespace si {

// The values of a parameter: a vector of texts that holds one value without an allocation of
// its own (almost every parameter has exactly one), in 16 bytes. Contiguous, with the vector
// operations the engine and its callers use.
class SiParameterValues {
 public:
  using value_type = SiText;
  using size_type = std::size_t;
  using reference = SiText&;
  using const_reference = const SiText&;
  using iterator = SiText*;
  using const_iterator = const SiText*;

  SiParameterValues() noexcept {}
  SiParameterValues(std::initializer_list<SiText> values) { copyFrom(values.begin(), values.size()); }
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

  [[nodiscard]] SiText* data() noexcept { return capacity_ <= 1 ? &one_ : many_; }
  [[nodiscard]] const SiText* data() const noexcept { return capacity_ <= 1 ? &one_ : many_; }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }

  SiText& operator[](size_type i) noexcept { return data()[i]; }
  const SiText& operator[](size_type i) const noexcept { return data()[i]; }
  SiText& front() noexcept { return data()[0]; }
  const SiText& front() const noexcept { return data()[0]; }
  SiText& back() noexcept { return data()[size_ - 1]; }
  const SiText& back() const noexcept { return data()[size_ - 1]; }

  void push_back(const SiText& v) { emplace_back(v); }
  void push_back(SiText&& v) { emplace_back(std::move(v)); }
  template <class... Args>
  SiText& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // Built before the storage moves: an argument may refer to one of the values.
      SiText value(std::forward<Args>(args)...);
      grow(capacity_ * 2);
      return *new (data() + size_++) SiText(std::move(value));
    }
    SiText* place = new (data() + size_) SiText(std::forward<Args>(args)...);
    ++size_;
    return *place;
  }
  void reserve(size_type n) {
    if (n > capacity_) grow(n);
  }
  void clear() noexcept {
    for (SiText& v : *this) v.~SiText();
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
  void copyFrom(const SiText* values, size_type n) {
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
    std::allocator<SiText> allocator;
    SiText* fresh = allocator.allocate(n);
    SiText* old = data();
    for (std::uint32_t i = 0; i < size_; ++i) {
      new (fresh + i) SiText(std::move(old[i]));
      old[i].~SiText();
    }
    if (capacity_ > 1) allocator.deallocate(many_, capacity_);
    many_ = fresh;
    capacity_ = static_cast<std::uint32_t>(n);
  }
  // Empties the values and gives back the heap array; leaves the inline form.
  void release() noexcept {
    clear();
    if (capacity_ > 1) std::allocator<SiText>().deallocate(many_, capacity_);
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
      new (&one_) SiText(std::move(o.one_));
      size_ = 1;
      o.clear();
    }
  }

  // The inline form (capacity 1) holds its value, when there is one, in one_; a larger
  // capacity keeps the values in a heap array.
  union {
    SiText one_;
    SiText* many_;
  };
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 1;
};

struct SiParameter {
  SiText Name;               // upper case as read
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
  // and a value holding ';', ':', ',', a space or a backslash is enclosed in double quotes.
  static std::u16string maybeDoubleQuote(std::u16string_view value);

  friend bool operator==(const SiParameter&, const SiParameter&) = default;
};

// The value of the last TZID parameter of `parameters` (the one that names a value's zone), or
// empty when there is none or it has no value.
[[nodiscard]] SiText SiZoneParameter(std::span<const SiParameter> parameters);

// A recurrence rule (RFC 2445 4.3.10). Its BY lists are compact vectors: a rule read from a
// dense file costs a few words, not ten empty std::vectors.
struct SiRecurrence {
  using List = SiCompactVector<std::int16_t>;
  List BySecond;
  List ByMinute;
  List ByHour;
  List ByDayOrdinal;  // 0 where the entry had no number
  List ByDayWeekday;  // MO=1 ... SU=7, 0 for an unknown name
  List ByMonthDay;
  List ByYearDay;
  List ByWeekNo;
  List ByMonth;
  List BySetPos;
  std::int16_t Freq = 0;  // 0 none/secondly/minutely/hourly, 1 daily ... 4 yearly
  std::int16_t Wkst = 0;  // MO=1 ... SU=7, 0 absent or unknown
  bool HasUntil = false;
  DateTime Until;
  // UNTIL's kind: Date for a date without a time, Utc for a time ending in 'Z', else Floating.
  SiTimeKind UntilKind = SiTimeKind::Floating;
  // INTERVAL and COUNT as written, in full (a reader saturates them at the 32-bit bounds);
  // a host narrower than that decides what to do with a larger one.
  std::int32_t Interval = 0;
  std::int32_t Count = 0;
  // A BY part named a number outside the range RFC 5545 3.3.10 gives it (BYMONTHDAY=32,
  // BYDAY=54MO): the lists above leave it out (or, in BYDAY, hold 1 in its place), so they
  // say less than the rule's text, or something else.
  bool PartOutOfRange = false;

  // UNTIL as a typed time (meaningful when HasUntil).
  [[nodiscard]] SiTimeValue until() const { return SiTimeValue{Until, UntilKind, {}}; }

  // Set Freq / Wkst from a keyword (case ignored); an unknown keyword sets 0.
  void SetFreq(const std::string& keyword);
  void SetWkst(const std::string& keyword);

  friend bool operator==(const SiRecurrence&, const SiRecurrence&) = default;
};

// A node's typed value: an Any kept on the heap when there is one, so that a node whose value
// is its text (Value empty) pays one pointer for it. Reads like a const Any (and converts to
// one); assigning an Any sets it.
class SiNodeValue {
 public:
  SiNodeValue() noexcept = default;
  SiNodeValue(const Any& v) { *this = v; }  // NOLINT: stands for the Any
  SiNodeValue(Any&& v) { *this = std::move(v); }  // NOLINT
  SiNodeValue(const SiNodeValue& o) : p_(o.p_ ? std::make_unique<Any>(*o.p_) : nullptr) {}
  SiNodeValue(SiNodeValue&& o) noexcept = default;
  SiNodeValue& operator=(const SiNodeValue& o) {
    if (this != &o) *this = o.any();
    return *this;
  }
  SiNodeValue& operator=(SiNodeValue&& o) noexcept = default;
  SiNodeValue& operator=(const Any& v) {
    if (!v.hasValue()) {
      p_.reset();
    } else if (p_) {
      *p_ = v;
    } else {
      p_ = std::make_unique<Any>(v);
    }
    return *this;
  }
  SiNodeValue& operator=(Any&& v) {
    if (!v.hasValue()) {
      p_.reset();
    } else if (p_) {
      *p_ = std::move(v);
    } else {
      p_ = std::make_unique<Any>(std::move(v));
    }
    return *this;
  }
  ~SiNodeValue() = default;

  [[nodiscard]] const Any& any() const noexcept { return p_ ? *p_ : empty(); }
  operator const Any&() const noexcept { return any(); }  // NOLINT: reads as the Any

  [[nodiscard]] bool hasValue() const noexcept { return p_ != nullptr; }
  [[nodiscard]] Type getValueType() const noexcept { return any().getValueType(); }
  [[nodiscard]] TypeClass getTypeClass() const noexcept { return any().getTypeClass(); }
  [[nodiscard]] const void* data() const noexcept { return any().data(); }
  void clear() noexcept { p_.reset(); }
  template <class T>
  [[nodiscard]] const T* get() const {
    return p_ ? p_->get<T>() : nullptr;
  }
  template <class T>
  [[nodiscard]] T* getMutable() {
    return p_ ? p_->getMutable<T>() : nullptr;
  }
  template <class T>
  [[nodiscard]] auto getEnum() const {
    return any().getEnum<T>();
  }
  template <class T>
  [[nodiscard]] Reference<T> queryInterface() const {
    return any().queryInterface<T>();
  }

  friend bool operator==(const SiNodeValue& a, const SiNodeValue& b) { return a.any() == b.any(); }

 private:
  static const Any& empty() noexcept {
    static const Any none;
    return none;
  }

  std::unique_ptr<Any> p_;
};

struct SiiCalendarProperty {
  SiText Name;
  SiText ValueText;
  SiNodeValue Value;
  SiCompactVector<SiParameter> Parameters;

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

static_assert(sizeof(SiiCalendarProperty) == 32, "a node is four words: dense files hold millions of them");

using SiPropertySequence = Sequence<SiiCalendarProperty>;

inline Type getReflection(SiiCalendarProperty*) { return SiiCalendarProperty::getClassReflection(); }
// The registered description of SiRecurrence.
Type getReflection(SiRecurrence*);

// Registers the engine's structures (the node, SiRecurrence, SiTimeValue) with the runtime,
// and releases them again. The component library calls these at load and unload; tests and
// tools that link the engine directly call them through SiTypeRegistration.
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
