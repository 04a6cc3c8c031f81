// The engine's types are registered for the whole run of the mapping tests. Registered when
// the tests start, not from a static initializer: the engine's own statics may not be
// constructed yet at that point, and would reset the registration.
#include <gtest/gtest.h>

#include "engine/SiiCalendarProperty.h"

namespace si::test {
namespace {

class EngineTypes final : public ::testing::Environment {
 public:
  void SetUp() override { registerEngineTypes(); }
  void TearDown() override { releaseEngineTypes(); }
};

[[maybe_unused]] ::testing::Environment* const gEngineTypes = ::testing::AddGlobalTestEnvironment(new EngineTypes);

}  // namespace
}  // namespace si::test
