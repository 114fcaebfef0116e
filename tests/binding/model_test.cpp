// Long random runs over a table of all 23 types, in every storage mode, and encrypted in one file
// and in four, with the smallest cache, against a model. KORRINDEL_RANDOM_STEPS and
// KORRINDEL_RANDOM_SEED set the length and the seed.

#include <tuple>
#include <vector>

#include "tests/binding/plugin_fixture.h"
#include "tests/binding/table_model.h"

namespace korrindel::test {
namespace {

constexpr int32_t kSmallestCache = 1;
constexpr int32_t kModeCount = 8;

// A storage mode, and whether the data and the schema are encrypted.
class Model : public StoppedPluginTest,
              public testing::WithParamInterface<std::tuple<int32_t, bool>> {};

TEST_P(Model, RandomEditsAndSchemaChangesAgreeWithTheModel) {
  mHost.Call("KorrindelInit", kSmallestCache);
  const uint32_t steps = NumberFromEnvironment("KORRINDEL_RANDOM_STEPS", 300);
  const uint32_t seed = NumberFromEnvironment("KORRINDEL_RANDOM_SEED", 11) * kModeCount +
                        static_cast<uint32_t>(std::get<0>(GetParam()));
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto [mode, encrypted] = GetParam();
  TableModel model(mHost, mFolder.PathOf("db"),
                   {.mode = mode,
                    .seed = seed,
                    .dataKey = encrypted ? "data key" : "",
                    .structureKey = encrypted ? "schema key" : ""});
  for (uint32_t step = 1; step <= steps && !HasFailure(); ++step) {
    SCOPED_TRACE(step);
    ASSERT_NO_FATAL_FAILURE(model.Step());
    if (step % 100 == 0) {
      ASSERT_NO_FATAL_FAILURE(model.Check());
    }
  }
  ASSERT_NO_FATAL_FAILURE(model.Reopen(mFolder.PathOf("db")));
  model.Check();
}

std::vector<std::tuple<int32_t, bool>> Cases() {
  std::vector<std::tuple<int32_t, bool>> cases;
  for (int32_t mode = 1; mode <= kModeCount; ++mode) cases.emplace_back(mode, false);
  cases.emplace_back(1, true);
  cases.emplace_back(4, true);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, Model, testing::ValuesIn(Cases()));

}  // namespace
}  // namespace korrindel::test
