/*
 * Moves a database out to a file and back in again. Dump and Load share one path outside the
 * database, so each Load overwrites the text of the last dump.
 */
#include "tests/dump/dump_fixture.h"

#include "dump/registration.h"
#include "sql/formula/method_compiler.h"

namespace korrindel::test {

TestDumps::TestDumps(const EngineOptions& options) : TestEngine(options) {
  ENG_RegisterFormulaCompiler();
  ENG_RegisterDumps();
}

std::string TestDumps::Dump(ENG_DumpType type) {
  (*this)->Dump(GetDumpPath(), type);
  return ReadFileText(GetDumpPath());
}

ENG_DataBase& TestDumps::Load(std::string_view document) {
  mCopy.Close();
  LoadInto(mCopy, document);
  return mCopy;
}

void TestDumps::LoadInto(ENG_DataBase& database, std::string_view document) {
  // LoadDump takes a path and not a text, so the document has to be on disk before the call.
  WriteFileText(GetDumpPath(), document);
  database.LoadDump(GetDumpPath(), GetCopyPath(), ENG_DumpType::XML);
}

bool HasTemporaryFields(const ENG_DataBase& database) {
  for (const auto& table : database.GetUserBaseObjects()) {
    for (const std::string& name : FieldNames(*table)) {
      if (name.find("_RDB_") != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace korrindel::test
