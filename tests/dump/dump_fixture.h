// A database to dump, and a closed one to load the dump into:
//
//   TestDumps db;
//   AddRows(db.AddTable("t", {{"a"}}), {{"1"}});
//   ENG_DataBase& copy = db.Load(db.Dump(ENG_DumpType::XML));
//   EXPECT_EQ(ReadRows(*copy.FindBaseObject("t")), (Rows{{"1"}}));

#pragma once

#include <string>
#include <string_view>

#include "tests/engine/engine_fixture.h"

namespace korrindel::test {

class TestDumps : public TestEngine {
 public:
  explicit TestDumps(const EngineOptions& options = {});

  std::string GetDumpPath() const { return mOutside.PathOf("dump"); }
  std::string GetCopyPath() const { return mOutside.PathOf("copy"); }
  ENG_DataBase& GetCopy() { return mCopy; }

  // The text of the file.
  std::string Dump(ENG_DumpType type);
  // Closes the copy, and has the document create it anew.
  ENG_DataBase& Load(std::string_view document);
  void LoadInto(ENG_DataBase& database, std::string_view document);

 private:
  TempFolder mOutside;
  ENG_DataBase mCopy;
};

// Whether any table has a field that only a load in progress should have.
bool HasTemporaryFields(const ENG_DataBase& database);

}  // namespace korrindel::test
