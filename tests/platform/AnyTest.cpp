/*
 * Checks that Any keeps, copies, moves and frees values of different kinds correctly, and then
 * covers text encoding, memory streams and date arithmetic. The structures used as values find
 * their type by name through getReflection, so a test registers the type before it makes a value
 * and releases it before it ends, as other tests register the same name. Lifetimes are made
 * visible by counting: a shared_ptr's use count shows how many copies of a value exist, and a
 * destructor that increments an int shows when an object is deleted.
 */
#include "platform/Any.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/TextEncoding.h"

namespace si {
namespace {

struct Point {
  int x = 0;
  std::u16string label;
  friend bool operator==(const Point&, const Point&) = default;
};

Type pointType() { return findType("test.Point"); }
// The pointer only selects the overload for Point; its value is not used.
Type getReflection(Point*) { return pointType(); }

TEST(AnyTest, TypesCompareExactly) {
  Any i16(std::int16_t{5});
  Any i32(std::int32_t{5});
  EXPECT_FALSE(i16 == i32);
  EXPECT_EQ(i16.get<std::int32_t>(), nullptr);
  ASSERT_NE(i16.get<std::int16_t>(), nullptr);
  EXPECT_EQ(*i16.get<std::int16_t>(), 5);
  // Reading through get needs the exact type, so the int16 gives null as int32. anyToInt32 is the
  // way to read it widened.
  EXPECT_EQ(anyToInt32(i16), 5);
  EXPECT_FALSE(Any().hasValue());
  EXPECT_TRUE(Any() == Any());
}

TEST(AnyTest, StringsAndSequencesCopyByValue) {
  Any s(u"hello");
  Any copy = s;
  EXPECT_TRUE(copy == s);
  EXPECT_EQ(*copy.get<std::u16string>(), u"hello");

  Sequence<DateTime> seq{DateTime(Date(1, 2, 2000), Time(3, 4, 5)), DateTime()};
  Any a(seq);
  EXPECT_EQ(a.getTypeClass(), TypeClass::Sequence);
  EXPECT_EQ(a.getValueType(), TypeOf<Sequence<DateTime>>::get());
  EXPECT_FALSE(a.getValueType() == TypeOf<Sequence<Date>>::get());
  ASSERT_NE(a.get<Sequence<DateTime>>(), nullptr);
  EXPECT_EQ(a.get<Sequence<DateTime>>()->getLength(), 2);
  Any b = std::move(a);
  // Reading a after the move is deliberate: a moved-from Any is empty, not merely unspecified.
  EXPECT_FALSE(a.hasValue());
  EXPECT_TRUE(*b.get<Sequence<DateTime>>() == seq);
}

// Strings and sequences are held inside the Any: every copy, move and assignment must leave
// each Any with its own intact value (a long string, beyond any small-string buffer, and a
// short one; a sequence of strings, whose elements own heap memory too).
TEST(AnyTest, InPlaceValuesSurviveCopyMoveAndAssignment) {
  const std::u16string longText(100, u'x');
  const Sequence<std::u16string> strings{longText, u"b"};
  const Any values[] = {Any(longText), Any(u"s"), Any(strings), Any(Sequence<std::int32_t>{1, 2, 3})};
  for (const Any& original : values) {
    SCOPED_TRACE(original.getValueType().getName());
    Any copy(original);
    EXPECT_TRUE(copy == original);
    // Equal contents are not enough: two Anys sharing one storage address would both destroy the
    // same value.
    EXPECT_NE(copy.data(), original.data());
    Any moved(std::move(copy));
    EXPECT_FALSE(copy.hasValue());
    EXPECT_TRUE(moved == original);
    // Starting from an int makes the assignment change the held type as well as the value.
    Any assigned(std::int32_t{7});
    assigned = moved;
    EXPECT_TRUE(assigned == original);
    // The old value owns heap memory, so the move assignment has to destroy it before taking over
    // the new one.
    Any target(u"old text that is long enough for the heap");
    target = std::move(moved);
    EXPECT_FALSE(moved.hasValue());
    EXPECT_TRUE(target == original);
    target = target;  // self-assignment keeps the value
    EXPECT_TRUE(target == original);
    // std::swap goes through a temporary with one move construction and two move assignments, so
    // each side is for a moment empty and then refilled.
    std::swap(target, assigned);
    EXPECT_TRUE(target == original);
    EXPECT_TRUE(assigned == original);
    target.clear();
    EXPECT_FALSE(target.hasValue());
    EXPECT_TRUE(assigned == original);
  }
  Any s(longText);
  *s.getMutable<std::u16string>() += u"y";
  // getMutable points at the value inside the Any, so the appended character shows here: 100 + 1 =
  // 101.
  EXPECT_EQ(s.get<std::u16string>()->size(), 101U);
  EXPECT_FALSE(s == Any(longText));
  EXPECT_EQ(Any(strings).getValueType(), TypeOf<Sequence<std::u16string>>::get());
}

TEST(AnyTest, RegisteredStructuresRoundTrip) {
  Type t = registerStructType("test.Point", opsOf<Point>());
  Point p{3, u"p"};
  Any a = Any::make(p);
  EXPECT_EQ(a.getValueType(), t);
  ASSERT_NE(a.get<Point>(), nullptr);
  EXPECT_EQ(*a.get<Point>(), p);
  Any seq(Sequence<Point>{p, p});
  EXPECT_EQ(seq.getValueType().getElementType(), t);
  EXPECT_TRUE(Any(seq) == seq);
  // Both values are dropped before the release, so nothing of the type is left when its only
  // registration goes.
  a.clear();
  seq.clear();
  releaseStructType(t);
  EXPECT_FALSE(isRegistered(t));
}

// A small structure registered as relocatable is held in the Any itself (no allocation of its
// own); it copies, moves, compares and is destroyed as one on the heap is.
struct Mark {
  std::int32_t at = 0;
  std::shared_ptr<int> owner;  // counted: a leak or a double destruction shows in use_count
  friend bool operator==(const Mark&, const Mark&) = default;
};
Type getReflection(Mark*) { return findType("test.Mark"); }

TEST(AnyTest, SmallRelocatableStructuresLiveInPlace) {
  TypeOps ops = opsOf<Mark>();
  // The flag promises that a value may be moved by moving its bytes to another address. A
  // structure whose members point into themselves, as some string implementations do, could not
  // promise that.
  ops.relocatable = true;
  Type t = registerStructType("test.Mark", ops);
  auto owner = std::make_shared<int>(7);
  {
    Any a = Any::make(Mark{5, owner});
    const auto* self = reinterpret_cast<const unsigned char*>(&a);
    const auto* value = reinterpret_cast<const unsigned char*>(a.get<Mark>());
    // An address within the bytes of the Any object itself proves that no separate block holds the
    // value.
    EXPECT_TRUE(value >= self && value < self + sizeof(Any)) << "held in place";
    Any copy = a;
    // Three holders: the local owner, a and copy. The temporary Mark is already gone.
    EXPECT_EQ(owner.use_count(), 3);
    Any moved = std::move(copy);
    EXPECT_FALSE(copy.hasValue());
    // The move hands the reference over, so the count neither rises nor falls.
    EXPECT_EQ(owner.use_count(), 3);
    EXPECT_TRUE(moved == a);
    EXPECT_EQ(moved.get<Mark>()->at, 5);
    moved = Any(std::int32_t{1});
    // Assigning an int destroyed the Mark in moved, leaving the local owner and a.
    EXPECT_EQ(owner.use_count(), 2);
  }
  EXPECT_EQ(owner.use_count(), 1);
  // Without the mark the same structure goes to the heap.
  Type heap = registerStructType("test.Point", opsOf<Point>());
  Any p = Any::make(Point{1, u"x"});
  const auto* self = reinterpret_cast<const unsigned char*>(&p);
  const auto* value = reinterpret_cast<const unsigned char*>(p.get<Point>());
  EXPECT_FALSE(value >= self && value < self + sizeof(Any));
  p.clear();
  releaseStructType(heap);
  releaseStructType(t);
}

// A value that outlives the last registration of its type still copies, compares and is
// destroyed with the type's operations.
TEST(AnyTest, ValuesOutliveTheReleaseOfTheirType) {
  Type t = registerStructType("test.Point", opsOf<Point>());
  // Forty characters are meant to exceed a small-string buffer, so wrong copying or destruction
  // would touch heap memory.
  Point p{7, std::u16string(40, u's')};
  auto live = std::make_unique<Any>(Any::make(p));
  Any seq(Sequence<Point>{p});
  releaseStructType(t);
  EXPECT_FALSE(isRegistered(t));
  // This copy is made while the type is unregistered, so it cannot depend on the registration
  // still being there.
  Any copy = *live;
  ASSERT_NE(copy.get<Point>(), nullptr);
  EXPECT_EQ(*copy.get<Point>(), p);
  EXPECT_TRUE(copy == *live);
  live.reset();
  copy.clear();
  EXPECT_EQ((*seq.get<Sequence<Point>>())[0], p);
  Type again = registerStructType("test.Point", opsOf<Point>());
  // Registering the name again gives a type equal to the old one, so the handle t is valid again.
  EXPECT_EQ(again, t);
  EXPECT_TRUE(isRegistered(t));
  releaseStructType(t);
}

// A stream stub without data that exists to report its deletion. The int it points to must outlive
// the last reference.
class Counter : public ImplHelper<XInputStream> {
 public:
  explicit Counter(int* destroyed) : destroyed_(destroyed) {}
  ~Counter() override { ++*destroyed_; }
  std::int32_t readBytes(Sequence<std::int8_t>&, std::int32_t) override { return 0; }
  std::int32_t readSomeBytes(Sequence<std::int8_t>&, std::int32_t) override { return 0; }
  void skipBytes(std::int32_t) override {}
  std::int32_t available() override { return 0; }
  void closeInput() override {}

 private:
  int* destroyed_;
};

TEST(AnyTest, InterfacesAreCountedAndQueried) {
  int destroyed = 0;
  {
    Reference<XInputStream> r = make<Counter>(&destroyed);
    Any a(r);
    EXPECT_EQ(a.getInterface<XInputStream>(), r);
    // Query asks the object for another interface; one it does not implement gives an empty
    // reference, as with XOutputStream below.
    Reference<XInterface> base(r, Query);
    EXPECT_TRUE(base.is());
    Reference<XOutputStream> none(r, Query);
    EXPECT_FALSE(none.is());
    EXPECT_TRUE(a.queryInterface<XInputStream>().is());
  }
  EXPECT_EQ(destroyed, 1);
}

// An object that hands itself out while it is being constructed, as listeners registering
// themselves do: the temporary reference must not delete it half-made.
class SelfRegistering : public Counter {
 public:
  explicit SelfRegistering(int* destroyed) : Counter(destroyed) {
    // This reference is released when the constructor ends, so the count must not drop to zero at
    // that point.
    Reference<XInputStream> self(this);
    seen = self.is();
  }
  bool seen = false;
};

TEST(AnyTest, ObjectsMadeWithMakeSurviveHandingOutThisWhileConstructed) {
  int destroyed = 0;
  {
    Reference<SelfRegistering> r = make<SelfRegistering>(&destroyed);
    EXPECT_TRUE(r->seen);
    EXPECT_EQ(destroyed, 0);
    Reference<XInputStream> second = r;
    // Clearing r leaves second as the last holder, so the object lives on until the block ends.
    r.clear();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(TextEncodingTest, NonBmpRoundTrips) {
  // One character each of one, two, three and four UTF-8 bytes; the last becomes a surrogate pair,
  // so ten bytes give five UTF-16 units.
  std::string bytes = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::u16string text = fromUtf8(bytes);
  EXPECT_EQ(text, u"a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(toUtf8(text), bytes);
  EXPECT_EQ(fromUtf8("\xFF"), u"\uFFFD");
}

TEST(StreamTest, MemoryStreamsDeliverBytes) {
  auto in = createMemoryInputStream("abc");
  Sequence<std::int8_t> data;
  EXPECT_EQ(in->readBytes(data, 2), 2);
  EXPECT_EQ(data.getLength(), 2);
  // Only one of the three bytes is left, so a request for five returns 1, and the next returns 0
  // for the end.
  EXPECT_EQ(in->readBytes(data, 5), 1);
  EXPECT_EQ(in->readBytes(data, 5), 0);
  auto out = createMemoryOutputStream();
  out->writeBytes(Sequence<std::int8_t>{'x', 'y'});
  EXPECT_EQ(memoryStreamBytes(out), "xy");
  EXPECT_THROW(createFileInputStream("/nonexistent/file"), IOException);
}

TEST(DateTimeTest, AddSecondsNormalises) {
  DateTime dt(Date(31, 12, 1999), Time(23, 59, 59, 50));
  dt.addSeconds(1);
  EXPECT_EQ(dt, DateTime(Date(1, 1, 2000), Time(0, 0, 0, 50)));
  // Minus 86400 seconds is one day back, across the year boundary again.
  dt.addSeconds(-86400);
  EXPECT_EQ(dt.date, Date(31, 12, 1999));
  EXPECT_TRUE(Date(29, 2, 2000).isValid());
  // 1900 is divisible by 100 but not by 400, so unlike 2000 it is no leap year.
  EXPECT_FALSE(Date(29, 2, 1900).isValid());
  EXPECT_FALSE(Date(1, 13, 2000).isValid());
  // Weekdays run from Monday as 1 to Sunday as 7: this is a Thursday, the next a Sunday.
  EXPECT_EQ(Date(1, 1, 1970).weekday(), 4);
  EXPECT_EQ(Date(20, 12, 2026).weekday(), 7);
}

}  // namespace
}  // namespace si
