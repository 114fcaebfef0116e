/*
 * Opens sample databases of several formats and checks that a method field is computed from format
 * 384 on, and is null before that.
 */
#include <gtest/gtest.h>

#include "sql/formula/method_compiler.h"
#include "tests/engine/old_formats/old_fixture.h"

namespace korrindel {
namespace {

using namespace test;

TEST(OldFormats, AMethodFieldHasItsFormulaFromFormat384On) {
  ENG_RegisterFormulaCompiler();
  for (const uint16_t version : {289, 292, 384, 390}) {
    for (const bool foreign : {false, true}) {
      OldEngine db(MakeSample(version, foreign));
      // The second round reads the database as the first opening left it.
      for (int open = 0; open < 2; ++open) {
        db.Reopen();
        db["staff"].FirstRecord();
        EXPECT_EQ(GetCell(FieldOf(db["staff"], "twice")), version < 384 ? kNull : "104") << version;
      }
    }
  }
}

}  // namespace
}  // namespace korrindel
