// The engine's structure types, registered for the whole test run once main has started.
#include <gtest/gtest.h>

#include <optional>

#include "engine/SiiCalendarProperty.h"

namespace {

class EngineTypes final : public ::testing::Environment {
 public:
  void SetUp() override { registration_.emplace(); }
  void TearDown() override { registration_.reset(); }

 private:
  std::optional<si::SiTypeRegistration> registration_;
};

[[maybe_unused]] ::testing::Environment* const gEngineTypes = ::testing::AddGlobalTestEnvironment(new EngineTypes);

}  // namespace
