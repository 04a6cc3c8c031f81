/*
 * Covers the two kinds of factory and the manager that finds them by service name. A factory wraps
 * a creator function and describes itself with the names it was given; the manager looks up a
 * name, has the factory create the object and hands it back. The creators here make an object that
 * takes arguments, one that does not, nothing at all, or an exception, so that each outcome can be
 * followed through both layers. Factories hold the manager and the manager holds the factories, so
 * a test that registers some ends by calling dispose.
 */
#include "platform/ServiceManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"

namespace si {
namespace {

// Atomic because makeThing also runs in the test that uses several threads.
std::atomic<int> gCreated{0};

// Implements XInitialization, so creation arguments can be handed to it; it keeps them for the
// test to look at.
class Thing : public ImplHelper<XServiceInfo, XInitialization> {
 public:
  std::u16string getImplementationName() override { return u"test.Thing"; }
  bool supportsService(const std::u16string& name) override { return name == u"test.Service"; }
  Sequence<std::u16string> getSupportedServiceNames() override { return {u"test.Service"}; }
  void initialize(const Sequence<Any>& arguments) override { arguments_ = arguments; }
  Sequence<Any> arguments_;
};

// Has no XInitialization, so there is nowhere for arguments to go.
class Plain : public ImplHelper<XServiceInfo> {
 public:
  std::u16string getImplementationName() override { return u"test.Plain"; }
  bool supportsService(const std::u16string&) override { return false; }
  Sequence<std::u16string> getSupportedServiceNames() override { return {}; }
};

Reference<XInterface> makeThing(const Reference<XMultiServiceFactory>&) {
  ++gCreated;
  return Reference<XServiceInfo>(make<Thing>());
}
Reference<XInterface> makePlain(const Reference<XMultiServiceFactory>&) {
  return Reference<XServiceInfo>(make<Plain>());
}
Reference<XInterface> makeNothing(const Reference<XMultiServiceFactory>&) { return {}; }
Reference<XInterface> makeFailing(const Reference<XMultiServiceFactory>&) {
  throw RuntimeException(u"creator failed");
}

// Differs from the list Thing reports itself, so the tests can tell the factory's own description
// from that of the object it makes.
const Sequence<std::u16string> kNames{u"test.Service", u"test.Other"};

TEST(ServiceManagerTest, FactoriesDescribeThemselves) {
  auto sm = createServiceManager();
  for (auto factory : {createSingleFactory(sm, u"impl.Single", makeThing, kNames),
                       createOneInstanceFactory(sm, u"impl.Single", makeThing, kNames)}) {
    auto info = Reference<XServiceInfo>::query(factory);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->getImplementationName(), u"impl.Single");
    EXPECT_TRUE(info->supportsService(u"test.Other"));
    // Service names match exactly: neither a change of case nor a trailing blank is forgiven.
    EXPECT_FALSE(info->supportsService(u"test.other"));
    EXPECT_FALSE(info->supportsService(u"test.Service "));
    EXPECT_EQ(info->getSupportedServiceNames(), kNames);
  }
}

TEST(ServiceManagerTest, SingleFactoryCreatesEveryTimeOneInstanceFactoryOnce) {
  auto sm = createServiceManager();
  auto single = createSingleFactory(sm, u"impl", makeThing, kNames);
  auto one = createOneInstanceFactory(sm, u"impl", makeThing, kNames);
  gCreated = 0;
  // Both objects live until the comparison is done, so the second cannot happen to reuse the
  // address of the first.
  EXPECT_FALSE(single->createInstance() == single->createInstance());
  EXPECT_EQ(gCreated, 2);
  auto first = one->createInstance();
  // The one instance already exists, so the arguments of this later call have no effect. The count
  // goes from 2 to 3 for both calls together.
  EXPECT_TRUE(first == one->createInstanceWithArguments({Any(u"ignored")}));
  EXPECT_EQ(gCreated, 3);
}

TEST(ServiceManagerTest, ArgumentsReachInitializationOrAreRefused) {
  auto sm = createServiceManager();
  auto factory = createSingleFactory(sm, u"impl", makeThing, kNames);
  auto made = factory->createInstanceWithArguments({Any(u"x"), Any(std::int32_t{2})});
  // The queried reference is gone after this statement; made is what keeps thing valid.
  auto* thing = static_cast<Thing*>(Reference<XServiceInfo>::query(made).get());
  ASSERT_EQ(thing->arguments_.getLength(), 2);
  EXPECT_EQ(*thing->arguments_[0].get<std::u16string>(), u"x");

  auto plain = createSingleFactory(sm, u"impl.Plain", makePlain, {});
  // An empty list is accepted even without XInitialization; only arguments that would be lost
  // cause an error.
  EXPECT_TRUE(plain->createInstanceWithArguments({}));
  EXPECT_THROW(plain->createInstanceWithArguments({Any(true)}), IllegalArgumentException);
}

TEST(ServiceManagerTest, OneInstanceFactoryRetriesAfterNullOrError) {
  auto sm = createServiceManager();
  EXPECT_FALSE(createOneInstanceFactory(sm, u"n", makeNothing, {})->createInstance());
  auto failing = createOneInstanceFactory(sm, u"f", makeFailing, {});
  EXPECT_THROW(failing->createInstance(), RuntimeException);
  // The second call must throw as well: a failed creation is not remembered as a finished, empty
  // instance.
  EXPECT_THROW(failing->createInstance(), RuntimeException);
}

TEST(ServiceManagerTest, OneInstanceFactoryIsSharedAcrossThreads) {
  auto one = createOneInstanceFactory(createServiceManager(), u"impl", makeThing, kNames);
  std::vector<Reference<XInterface>> got(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the vector needs no lock as long as it is not resized
  // before the joins.
  for (auto& slot : got) threads.emplace_back([&slot, &one] { slot = one->createInstance(); });
  for (auto& t : threads) t.join();
  for (const auto& r : got) EXPECT_TRUE(r == got[0]);
}

TEST(ServiceManagerTest, ManagerCreatesByNameAndNullForUnknown) {
  auto sm = createServiceManager();
  auto reg = Reference<XServiceRegistration>::query(sm);
  ASSERT_TRUE(reg);
  // An unknown service is an ordinary answer, null, and not an error.
  EXPECT_FALSE(sm->createInstance(u"test.Service"));

  reg->insertFactory(u"test.Service", createSingleFactory(sm, u"impl", makeThing, kNames));
  reg->insertFactory(u"test.Plain", createSingleFactory(sm, u"impl.Plain", makePlain, {}));
  auto made = Reference<XServiceInfo>(sm->createInstance(u"test.Service"), Query);
  ASSERT_TRUE(made);
  // The name comes from the created object, test.Thing, and not from its factory, which was named
  // impl.
  EXPECT_EQ(made->getImplementationName(), u"test.Thing");
  EXPECT_FALSE(sm->createInstance(u"TEST.SERVICE"));
  EXPECT_TRUE(sm->createInstanceWithArguments(u"test.Service", {Any(u"a")}));
  // The names come back sorted, although test.Service was inserted first.
  EXPECT_EQ(sm->getAvailableServiceNames(), (Sequence<std::u16string>{u"test.Plain", u"test.Service"}));

  // A later insert replaces the factory; a removed name gives null again.
  reg->insertFactory(u"test.Service", createSingleFactory(sm, u"impl.Plain", makePlain, {}));
  EXPECT_EQ(Reference<XServiceInfo>(sm->createInstance(u"test.Service"), Query)->getImplementationName(),
            u"test.Plain");
  reg->removeFactory(u"test.Service");
  // Removing a name that was never inserted has no effect.
  reg->removeFactory(u"never.There");
  EXPECT_FALSE(sm->createInstance(u"test.Service"));
  EXPECT_THROW(reg->insertFactory(u"x", {}), IllegalArgumentException);

  // dispose drops the factories (which hold the manager) and refuses new ones.
  auto component = Reference<XComponent>::query(sm);
  ASSERT_TRUE(component);
  component->dispose();
  // After dispose, lookups answer as if nothing were registered, while inserting throws.
  EXPECT_FALSE(sm->createInstance(u"test.Plain"));
  EXPECT_EQ(sm->getAvailableServiceNames().getLength(), 0);
  EXPECT_THROW(reg->insertFactory(u"test.Plain", createSingleFactory(sm, u"p", makePlain, {})), DisposedException);
  component->dispose();
}

TEST(ServiceManagerTest, CreatorErrorsPassThroughTheManager) {
  auto sm = createServiceManager();
  Reference<XServiceRegistration>::query(sm)->insertFactory(u"bad", createSingleFactory(sm, u"bad", makeFailing, {}));
  EXPECT_THROW(sm->createInstance(u"bad"), RuntimeException);
  // Breaks the cycle between manager and factory; without it neither would be freed.
  Reference<XComponent>::query(sm)->dispose();
}

TEST(ServiceManagerTest, ProcessServiceFactoryIsSetAndCleared) {
  // The factory is global to the process, so the old one is kept and put back for the tests that
  // follow.
  auto previous = getProcessServiceFactory();
  auto sm = createServiceManager();
  setProcessServiceFactory(sm);
  EXPECT_TRUE(getProcessServiceFactory() == sm);
  setProcessServiceFactory({});
  EXPECT_FALSE(getProcessServiceFactory());
  setProcessServiceFactory(previous);
}

}  // namespace
}  // namespace si
