// The two dumps that the reference shows, written by the dumps of the databases that it describes.

#include <gtest/gtest.h>

#include <string>

#include "tests/dump/dump_fixture.h"
#include "tests/platform/temp_folder.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using enum KRN_FieldFlags;

// The first block of a kind in the page, with its last line feed.
std::string ShownDump(const std::string& kind) {
  const std::string page = ReadFileText(KORRINDEL_SOURCE_DIR "/docs/dumps.md");
  const std::string fence = "```" + kind + '\n';
  const size_t start = page.find(fence);
  if (start == std::string::npos) return "";
  const size_t body = start + fence.size();
  return page.substr(body, page.find("```\n", body) - body);
}

TEST(DumpReference, ShowsTheSqlTextOfItsTable) {
  TestDumps db;
  AddRows(db.AddTable("Person", {{"Name", String}, {"Age", Short, Nullable | Indexed}}),
          {{"Ann", "31"}, {"Bob", kNull}});
  EXPECT_EQ(db.Dump(ENG_DumpType::SQL), ShownDump("sql") + '\n');
}

TEST(DumpReference, ShowsTheXmlDocumentOfItsDatabase) {
  TestDumps db;
  db->Close();
  db->Create(db.GetFolder().PathOf("Shop"), 32768, KRN_StorageMode::SingleFile);
  AddRow(db.AddTable("Customer", {{"Name", String, Nullable, {.size = 20}}}), {"Smith & Co"});
  const std::string document = db.Dump(ENG_DumpType::XML);
  const std::string shown = ShownDump("xml");
  ASSERT_GT(shown.size(), 0u);
  ASSERT_GE(document.size(), shown.size());
  EXPECT_EQ(document.substr(document.size() - shown.size()), shown);
  EXPECT_TRUE(document.starts_with("<?xml "));
}

}  // namespace
}  // namespace korrindel
