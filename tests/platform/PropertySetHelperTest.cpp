/*
 * Exercises a small component, Widget, that joins the property set and component helpers, and then
 * the table and the listener container on their own. A property write goes by name or handle
 * through convertFastPropertyValue, which decides whether anything changes, and then
 * setFastPropertyValue_NoBroadcast, which stores it; listeners hear of it if the property is
 * bound. Disposal reaches event and property listeners alike, whether it is asked for or comes
 * with the last release. Counting listeners record what they were told, so the tests can check how
 * often and in what order things happen.
 */
#include "platform/PropertySetHelper.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ComponentHelper.h"
#include "platform/Exceptions.h"
#include "platform/InterfaceContainer.h"

namespace si {
namespace {

class Counter : public ImplHelper<XPropertyChangeListener> {
 public:
  void propertyChange(const PropertyChangeEvent& e) override {
    events.push_back(e);
    events.back().Source.clear();  // holding the source would keep it alive
  }
  void disposing(const EventObject& e) override {
    ++disposings;
    // This reference keeps the component alive, so a test must clear it before it can expect the
    // component to be destroyed.
    source = e.Source;
  }
  std::vector<PropertyChangeEvent> events;
  int disposings = 0;
  Reference<XInterface> source;
};

class EventCounter : public ImplHelper<XEventListener> {
 public:
  void disposing(const EventObject&) override {
    // Counted before the throw, so a failing listener still shows that it was told.
    ++disposings;
    if (fail) throw RuntimeException(u"listener failed");
  }
  int disposings = 0;
  bool fail = false;
};

// A component with a bound "Size" (handle 7, Int32, refuses negatives), a silent "Name"
// (handle 3) and a read-only "Id" (handle 5).
class Widget final : public ComponentHelper, public PropertySetHelper {
 public:
  // broadcastHelper_ comes from ComponentHelper, which stands first among the bases and so is
  // built before PropertySetHelper receives it. Swapping the bases would hand over an object not
  // yet constructed.
  Widget() : PropertySetHelper(broadcastHelper_) {}

  // Counting is sent to ComponentHelper by name, so references taken through either base share one
  // count.
  void acquire() noexcept override { ComponentHelper::acquire(); }
  void release() noexcept override { ComponentHelper::release(); }
  bool queryInterface(std::string_view id, void** out) override {
    // The first helper to answer true ends the search, so the second cannot overwrite out.
    return propertySetQueryInterface(id, out) || componentQueryInterface(id, out);
  }

  int disposingCalls = 0;
  std::int32_t size = 1;
  std::u16string name = u"none";
  // Shared by all widgets, so a test that checks it first sets it to 0.
  static inline int destroyed = 0;

 protected:
  // Protected, so outside code can neither delete a widget nor put one on the stack; its life ends
  // through release().
  ~Widget() override { ++destroyed; }
  void disposing() override { ++disposingCalls; }

  PropertyArrayHelper& getInfoHelper() override {
    // One table serves every Widget and is built on the first call. The rows are not in name
    // order, and the closing false says so.
    static PropertyArrayHelper table(
        {{u"Size", 7, TypeOf<std::int32_t>::get(), PropertyAttribute::kBound},
         {u"Id", 5, TypeOf<std::int32_t>::get(), PropertyAttribute::kReadOnly},
         {u"Name", 3, TypeOf<std::u16string>::get(), 0}},
        false);
    return table;
  }
  // Returns true only when the value would really change, with old and converted filled in. With
  // size 1, a value of 5 gives old 1 and converted 5; a value of 1 gives false, and -1 throws
  // before anything is written.
  bool convertFastPropertyValue(Any& converted, Any& old, std::int32_t handle, const Any& value) override {
    if (handle == 7) {
      auto v = anyToInt32(value);
      if (!v || *v < 0) throw IllegalArgumentException(u"Size");
      if (*v == size) return false;
      old = size;
      converted = *v;
      return true;
    }
    if (handle == 3) {
      auto v = anyToString(value);
      if (!v || *v == name) return false;
      old = name;
      converted = *v;
      return true;
    }
    return false;
  }
  void setFastPropertyValue_NoBroadcast(std::int32_t handle, const Any& value) override {
    // The results of get are dereferenced unchecked, so value must already hold the exact type, as
    // convertFastPropertyValue stores it in converted.
    if (handle == 7) size = *value.get<std::int32_t>();
    if (handle == 3) name = *value.get<std::u16string>();
  }
  void getFastPropertyValue(Any& value, std::int32_t handle) override {
    if (handle == 7) value = size;
    if (handle == 3) value = name;
    if (handle == 5) value = std::int32_t{42};
  }
};

TEST(PropertyArrayHelperTest, SortsAndFindsByNameAndHandle) {
  PropertyArrayHelper table({{u"b", 2, {}, 0}, {u"a", 9, {}, 0}, {u"c", 0, {}, 0}}, true);  // wrongly claimed sorted
  ASSERT_EQ(table.getProperties().getLength(), 3);
  EXPECT_EQ(table.getProperties()[0].Name, u"a");
  // 0 is a valid handle, so a name that is not found has to be reported as -1.
  EXPECT_EQ(table.getHandleByName(u"c"), 0);
  EXPECT_EQ(table.getHandleByName(u"A"), -1);
  ASSERT_NE(table.findByHandle(9), nullptr);
  EXPECT_EQ(table.findByHandle(9)->Name, u"a");
  // Handle 1 falls in a gap between 0 and 2, and 10 lies past the largest, 9; a lookup must not
  // settle for a neighbour in either case.
  EXPECT_EQ(table.findByHandle(1), nullptr);
  EXPECT_EQ(table.findByHandle(10), nullptr);
}

TEST(PropertySetHelperTest, SetGetThroughNamesHandlesAndSequences) {
  Reference<XPropertySet> set = make<Widget>();
  // A plain pointer that owns nothing; it is good only while set holds the widget.
  auto* w = static_cast<Widget*>(set.get());
  set->setPropertyValue(u"Size", std::int32_t{5});
  EXPECT_EQ(w->size, 5);
  EXPECT_EQ(set->getPropertyValue(u"Size"), Any(std::int32_t{5}));
  EXPECT_THROW(set->setPropertyValue(u"size", std::int32_t{1}), UnknownPropertyException);
  EXPECT_THROW(set->getPropertyValue(u"Missing"), UnknownPropertyException);
  EXPECT_THROW(set->setPropertyValue(u"Size", std::int32_t{-1}), IllegalArgumentException);
  EXPECT_THROW(set->setPropertyValue(u"Id", std::int32_t{1}), PropertyVetoException);
  EXPECT_EQ(w->size, 5);

  auto fast = Reference<XFastPropertySet>::query(set);
  ASSERT_TRUE(fast);
  fast->setFastPropertyValue(3, Any(u"box"));
  EXPECT_EQ(fast->getFastPropertyValue(3), Any(u"box"));
  EXPECT_EQ(fast->getFastPropertyValue(5), Any(std::int32_t{42}));
  EXPECT_THROW(fast->getFastPropertyValue(4), UnknownPropertyException);

  auto multi = Reference<XMultiPropertySet>::query(set);
  ASSERT_TRUE(multi);
  // An unknown name is skipped without stopping the rest, so Size after it is still set. Reading
  // is just as lenient and leaves an empty Any in that place.
  multi->setPropertyValues({u"Name", u"Unknown", u"Size"}, {Any(u"bag"), Any(true), Any(std::int32_t{8})});
  EXPECT_EQ(w->name, u"bag");
  Sequence<Any> got = multi->getPropertyValues({u"Size", u"Unknown", u"Name"});
  EXPECT_EQ(got, (Sequence<Any>{Any(std::int32_t{8}), Any(), Any(u"bag")}));
  // One name against no values: lists of unequal length are refused.
  EXPECT_THROW(multi->setPropertyValues({u"Size"}, {}), IllegalArgumentException);

  auto info = set->getPropertySetInfo();
  EXPECT_EQ(info->getProperties().getLength(), 3);
  EXPECT_TRUE(info->hasPropertyByName(u"Id"));
  EXPECT_EQ(info->getPropertyByName(u"Size").Handle, 7);
  EXPECT_THROW(info->getPropertyByName(u"x"), UnknownPropertyException);
}

TEST(PropertySetHelperTest, BoundPropertiesTellListenersOnlyOnChange) {
  Reference<XPropertySet> set = make<Widget>();
  Reference<Counter> sizeOnly = make<Counter>(), all = make<Counter>();
  set->addPropertyChangeListener(u"Size", sizeOnly);
  set->addPropertyChangeListener(u"", all);
  EXPECT_THROW(set->addPropertyChangeListener(u"Nope", all), UnknownPropertyException);

  // Of these three writes only the first, from 1 to 2, may raise an event.
  set->setPropertyValue(u"Size", std::int32_t{2});
  set->setPropertyValue(u"Size", std::int32_t{2});  // no change, no event
  set->setPropertyValue(u"Name", Any(u"silent"));    // not bound
  ASSERT_EQ(sizeOnly->events.size(), 1u);
  EXPECT_EQ(all->events.size(), 1u);
  EXPECT_EQ(sizeOnly->events[0].PropertyName, u"Size");
  EXPECT_EQ(sizeOnly->events[0].PropertyHandle, 7);
  EXPECT_EQ(sizeOnly->events[0].OldValue, Any(std::int32_t{1}));
  EXPECT_EQ(sizeOnly->events[0].NewValue, Any(std::int32_t{2}));

  set->removePropertyChangeListener(u"Size", sizeOnly);
  set->removePropertyChangeListener(u"Name", sizeOnly);  // never added there: no effect
  set->setPropertyValue(u"Size", std::int32_t{3});
  EXPECT_EQ(sizeOnly->events.size(), 1u);
  // The second event is the change from 2 to 3, which sizeOnly no longer hears.
  EXPECT_EQ(all->events.size(), 2u);
}

TEST(ComponentHelperTest, DisposeTellsEveryListenerOnceAndThenRefusesNewOnes) {
  Widget::destroyed = 0;
  Reference<XComponent> component = make<Widget>();
  auto* w = static_cast<Widget*>(component.get());
  Reference<EventCounter> first = make<EventCounter>(), failing = make<EventCounter>(), late = make<EventCounter>();
  Reference<Counter> propertyListener = make<Counter>();
  failing->fail = true;
  component->addEventListener(first);
  component->addEventListener(failing);
  // Adding the same listener twice keeps two entries, which is why first is told twice below.
  component->addEventListener(first);
  Reference<XPropertySet>::query(component)->addPropertyChangeListener(u"", propertyListener);

  // The failing listener does not keep the others from being told; its error comes after.
  EXPECT_THROW(component->dispose(), RuntimeException);
  EXPECT_EQ(first->disposings, 2);
  EXPECT_EQ(failing->disposings, 1);
  EXPECT_EQ(propertyListener->disposings, 1);
  // Both sides are compared as XInterface, since one object can have different addresses through
  // its different interfaces.
  EXPECT_TRUE(propertyListener->source == Reference<XInterface>(Reference<XInterface>::query(component)));
  EXPECT_EQ(w->disposingCalls, 1);
  EXPECT_TRUE(w->isDisposed());

  // A second dispose does nothing: no listener is told again, and the failing one cannot throw
  // again.
  component->dispose();
  EXPECT_EQ(first->disposings, 2);
  EXPECT_EQ(w->disposingCalls, 1);
  component->addEventListener(late);  // told at once, not kept
  EXPECT_EQ(late->disposings, 1);
  // The listener still holds the component through source. Without this line, clearing component
  // would not be the last release and destroyed would stay 0.
  propertyListener->source.clear();
  component.clear();
  EXPECT_EQ(Widget::destroyed, 1);
}

TEST(ComponentHelperTest, LastReleaseDisposesBeforeDeleting) {
  Widget::destroyed = 0;
  Reference<EventCounter> listener = make<EventCounter>();
  {
    // Nobody calls dispose here; leaving the block drops the only reference, and the listener,
    // which outlives it, must still be told.
    Reference<XComponent> component = make<Widget>();
    component->addEventListener(listener);
  }
  EXPECT_EQ(listener->disposings, 1);
  EXPECT_EQ(Widget::destroyed, 1);
}

TEST(InterfaceContainerTest, AddRemoveIterateOverSnapshot) {
  Mutex mutex;
  // The container works with the caller's mutex, so the mutex is declared first and destroyed
  // last.
  InterfaceContainer<XEventListener> container(mutex);
  Reference<EventCounter> a = make<EventCounter>(), b = make<EventCounter>();
  // addInterface returns the new length. Duplicates count, while a null reference is not added and
  // leaves the length at 3.
  EXPECT_EQ(container.addInterface(a), 1);
  EXPECT_EQ(container.addInterface(b), 2);
  EXPECT_EQ(container.addInterface(a), 3);
  EXPECT_EQ(container.addInterface({}), 3);
  // Removing a listener that was never added changes nothing and returns the current length.
  EXPECT_EQ(container.removeInterface(Reference<EventCounter>(make<EventCounter>())), 3);

  // Removing during iteration does not change the walk that is under way.
  std::vector<XEventListener*> seen;
  for (auto it = container.createIterator(); it.hasMoreElements();) {
    // The iterator walks its own copy of the list, so l stays valid after the container drops its
    // entry.
    const Reference<XEventListener>& l = it.next();
    seen.push_back(l.get());
    container.removeInterface(l);
  }
  EXPECT_EQ(seen, (std::vector<XEventListener*>{a.get(), b.get(), a.get()}));
  EXPECT_EQ(container.getLength(), 0);

  container.addInterface(a);
  container.addInterface(b);
  container.addInterface(a);
  // From a, b, a the first a goes, which leaves b, a and a length of 2.
  EXPECT_EQ(container.removeInterface(a), 2);  // the first occurrence only
  EXPECT_EQ(container.getElements(), (std::vector<Reference<XEventListener>>{b, a}));
  container.disposeAndClear(EventObject{});
  EXPECT_EQ(a->disposings, 1);
  EXPECT_EQ(b->disposings, 1);
  EXPECT_EQ(container.getLength(), 0);
  EXPECT_FALSE(container.createIterator().hasMoreElements());
}

}  // namespace
}  // namespace si
