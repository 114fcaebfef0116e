// The real library, freshly loaded into the stand-in host for each test.

#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "tests/platform/temp_folder.h"

namespace korrindel::test {

using host::Object;
using host::Value;

inline constexpr int32_t kTestCacheSize = 1 << 20;
inline constexpr int32_t kSingleFile = 1;
inline constexpr int32_t kSegmentSize = 4096;

// The code that the last call left; asking for it switches the trace off.
int32_t ErrorCode(const host::Host& host);

// A database with two tables, declared in this order.
struct Shop {
  Object db;
  Object people, id, name, code, notes, data, photo;
  Object orders, buyer, buyerId, amount;
};

// At the end the engine is shut down, and the host must be left with no object, String or lock.
class StoppedPluginTest : public testing::Test {
 public:
  StoppedPluginTest() = default;
  StoppedPluginTest(const StoppedPluginTest&) = delete;
  StoppedPluginTest& operator=(const StoppedPluginTest&) = delete;
  ~StoppedPluginTest() override;

 protected:
  void Start() { mHost.Call("KorrindelInit", kTestCacheSize); }
  // Switches the trace off. Releasing an object clears the code, so temporaries must be kept.
  int32_t LastError() { return ErrorCode(mHost); }
  // Leaves a code behind, to see who clears it.
  void CauseError();
  static constexpr int32_t kCausedError = 310;

  Object Item(std::string_view name) const { return host::FolderItem(mFolder.PathOf(name)); }
  Value Create(const Object& db, std::string_view name = "shop") const {
    return db.Call("Create", Item(name), kSingleFile, kSegmentSize);
  }
  Value Open(const Object& db, std::string_view name = "shop") const {
    return db.Call("Open", Item(name));
  }

  Shop DeclareShop();
  // Created, with three people (Ann, Bob and Cy; ids 10, 20 and 30) and two orders, of Bob and Cy.
  Shop MakeShop(std::string_view name = "shop");

  // What is written to the trace at that level while `calls` runs.
  std::string Trace(int32_t level, const std::function<void()>& calls);

  TempFolder mFolder;
  host::Host mHost{KORRINDEL_LIBRARY};
};

class PluginTest : public StoppedPluginTest {
 protected:
  PluginTest() { Start(); }
};

// The rows of a query, as "1,Ann;2,Bob;".
std::string Query(const Object& db, std::string_view query);

// The schema (with the indexes) and all values of a database, as text.
std::string Describe(const Object& db);

// The first line of the report of DIAGNOSE DATABASE on a database in `folder`, which is then
// removed.
std::string DiagnoseFirstLine(const host::Host& host, const TempFolder& folder, const Object& db);

}  // namespace korrindel::test
