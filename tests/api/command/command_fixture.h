// A created database that runs statements:
//
//   TestCommands db({"CREATE TABLE t (a Long)"});
//   EXPECT_EQ(db.Execute("INSERT INTO t VALUES (:1)", {"7"}), 1);
//   EXPECT_EQ(db.Select("SELECT a FROM t"), (Rows{{"7"}}));

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/api/api_fixture.h"

namespace korrindel::test {

class TestCommands : public TestApi {
 public:
  // What Execute gives for a statement that writes no count.
  static constexpr uint32_t kNoCount = UINT32_MAX;

  explicit TestCommands(const std::vector<std::string>& script = {});

  // Neither the statement nor the bound texts are handed over with a terminator.
  uint32_t Execute(std::string_view statement, const Row& binds = {});
  Rows Select(std::string_view query) { return ReadRows(*(*this)->SqlSelect(query)); }

  // For every table its name, the names of its fields, and its records.
  Rows ReadEverything();
  std::string GetReportPath() const { return GetFolder().PathOf("Diagnose report.txt"); }
  // Runs DIAGNOSE with that subject, and reads the file.
  std::string Report(const std::string& subject = "DATABASE");
};

}  // namespace korrindel::test
