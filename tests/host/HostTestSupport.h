// Small helpers shared by the host tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/ScheduleHost.h"

namespace si::host::test {

// Shortens the route from a session to a record. The cursor helpers build a descriptor for a
// container and ask the session's factory for a cursor, without checking what comes back, so a
// refused update cursor reaches the caller as an empty reference. The collection helpers step from
// a property to its container and elements. TempDir gives a test files of its own.
inline Reference<XScheduleUpdateCursor> updateCursor(const Reference<XScheduleSession>& session,
                                                     const std::u16string& container = kEventContainer) {
  auto d = createContainerDescriptor(session, container);
  auto c = Reference<XScheduleCursorFactory>::query(session)->createCursor(d, kUpdateCursor);
  return Reference<XScheduleUpdateCursor>::query(c);
}

inline Reference<XScheduleCursor> readCursor(const Reference<XScheduleSession>& session,
                                             const std::u16string& container = kEventContainer) {
  auto d = createContainerDescriptor(session, container);
  return Reference<XScheduleCursorFactory>::query(session)->createCursor(d, kReadCursor);
}

inline Reference<XIndexFactoryContainer> collectionOf(const Reference<XPropertySet>& set, const std::u16string& name) {
  return set->getPropertyValue(name).queryInterface<XIndexFactoryContainer>();
}

inline Reference<XPropertySet> elementAt(const Reference<XIndexFactoryContainer>& c, std::int32_t i) {
  return c->getByIndex(i).queryInterface<XPropertySet>();
}

// The new element goes in at index getCount(), one past the last, so repeated calls on an empty
// collection create index 0, then 1.
inline Reference<XPropertySet> append(const Reference<XPropertySet>& set, const std::u16string& name) {
  auto c = collectionOf(set, name);
  return c->createByIndex(c->getCount()).queryInterface<XPropertySet>();
}

// A fresh directory below the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("sihost-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // create_directories accepts a directory that already exists, old files included, so one left
    // under the same name is removed first.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace si::host::test
