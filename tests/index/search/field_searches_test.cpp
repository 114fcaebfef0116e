// The searches in which the text, binary and BLOB classes have ways of their own.

#include "index/secondary/secondary_index.h"
#include "tests/index/indexed_table_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldFlags;

// Each test runs for three text classes in both byte orders, so six times.
class TextSearch : public testing::TestWithParam<std::tuple<KRN_FieldType, KRN_ByteOrder>> {
 protected:
  KRN_BaseField& AddField() {
    const KRN_FieldType type = std::get<0>(GetParam());
    if (type == KRN_FieldType::Text) return table.Add<BF_TEXT>("text");
    if (type == KRN_FieldType::String) return table.Add<BF_STRING>("text", 300, Nullable);
    return table.Add<BF_VarChar>("text", 300, Nullable);
  }
  bool IsText() const { return field.GetType() == KRN_FieldType::Text; }

  // The table must be declared before the field, whose initializer adds it to the table.
  IndexedTable table{std::get<1>(GetParam())};
  KRN_BaseField& field = AddField();
};

INSTANTIATE_TEST_SUITE_P(
    Kinds, TextSearch,
    testing::Combine(testing::Values(KRN_FieldType::String, KRN_FieldType::VarChar,
                                     KRN_FieldType::Text),
                     testing::Values(KRN_ByteOrder::Native, KRN_ByteOrder::Foreign)));

TEST_P(TextSearch, APatternMatchesAnywhereAndFoldsOnlyAscii) {
  table.AppendEach({"abc", "xxABCxx", std::nullopt, "", "ab%", "caf\xE9", "abc", "CAF\xC9"});
  table.Erase(7);
  table->GoToRecord(1);
  // This value is set in the current record but not stored. The searches must neither find it nor
  // lose it, which the check of the field's value below confirms.
  field.SetString("pending");

  EXPECT_EQ(Found(field.FindLike("a.c", true)), Records{1});
  EXPECT_EQ(Found(field.FindRegEx("a.c", false)), (Records{1, 2}));
  EXPECT_EQ(Found(field.FindLike("ab%", true)), Records{5});
  // Record 8 stays out: its ASCII letters fold, but \xC9 and \xE9 remain different bytes.
  EXPECT_EQ(Found(field.FindLike("caf\xE9", false)), Records{6});
  EXPECT_EQ(Found(field.FindLike("^$", true)), IsText() ? Records{} : Records{4});
  EXPECT_EQ(field.GetValueAsString(), "pending");
  EXPECT_FALSE(field.IsIndexed());
}

// A plain literal is sought in all stored texts at once: over many pages, never across two texts,
// in none that is deleted or null, with ASCII folded unless the case counts.
TEST_P(TextSearch, ALiteralIsFoundOnlyInsideATextOfItsOwn) {
  std::vector<Cell> cells;
  Records exact;
  Records folded;
  // Texts of kind 0 end in "ca" and those of kind 1 begin with "b" when they get no padding.
  // Record 49 ends in "xyzca" and record 50 is "bxyz", so a search running over the border would
  // wrongly find "cab" there.
  for (RecID record = 1; record <= 3000; ++record) {
    const uint32_t kind = record % 7;
    if (kind == 6) {
      cells.emplace_back(std::nullopt);
      continue;
    }
    const char* const texts[] = {"xyzca", "bxyz", "caB", "q cab", "ca", "cabcab"};
    cells.emplace_back(std::string(record % 50, 'w') + texts[kind]);
    // Kinds 3 and 5 hold "cab" as written, and kind 2 holds "caB", which counts only when case is
    // folded. Multiples of 11 are left out because they are erased below.
    if (kind >= 3 && kind != 4 && record % 11 != 0) exact.push_back(record);
    if (kind >= 2 && kind != 4 && record % 11 != 0) folded.push_back(record);
  }
  table.AppendEach(cells);
  for (RecID record = 11; record <= 3000; record += 11) table.Erase(record);

  EXPECT_EQ(Found(field.FindLike("cab", true)), exact);
  EXPECT_EQ(Found(field.FindLike("CAB", false)), folded);
  // The dot makes the second pattern more than a plain literal, so the two ways of searching check
  // each other.
  EXPECT_EQ(Found(field.FindRegEx("q cab", true)), Found(field.FindRegEx("q.cab", true)));
  EXPECT_EQ(Found(field.FindLike("cabx", false)), Records{});
}

TEST_P(TextSearch, APrefixFindsEveryContinuation) {
  // The bytes \xFF\xFF sort very high, yet the text still continues "ab". An upper bound set too
  // low would lose record 3.
  table.AppendEach({"ab", "abc", "ab\xFF\xFFz", "ac", "a", std::nullopt});
  EXPECT_EQ(Found(field.FindPrefix("ab")), (Records{1, 2, 3}));
  EXPECT_EQ(FindEqual(field, "ab"), Records{1});
  EXPECT_EQ(Found(field.FindRangeSorted({})), (Records{5, 1, 2, 3, 4}));
}

TEST_P(TextSearch, KeysEndAfter255BytesAndPatternsDoNot) {
  const std::string stem(255, 'x');
  table.AppendEach({stem + "one", stem + "two", stem.substr(1)});
  // The sought text shares its first 255 bytes with records 1 and 2, and a key holds no more, so
  // both are found. The third text has 254 bytes and a key of its own. The pattern below reads
  // past the key and tells the two apart.
  EXPECT_EQ(FindEqual(field, stem + "other"), (Records{1, 2}));
  EXPECT_EQ(Found(field.FindLike("two", true)), Records{2});
}

TEST_P(TextSearch, TheEmptyTextFindsNoNull) {
  table.AppendEach({"", std::nullopt, "a"});
  EXPECT_EQ(FindEqual(field, ""), Records{1});
  EXPECT_EQ(Found(field.FindNulls()), Records{2});
}

TEST_P(TextSearch, AnIndexByWordsFollowsEveryWord) {
  table.AppendEach({"red, green  red", "green-blue", "...", std::nullopt});
  field.SetFlags(Indexed | IndexByWords, true);
  table.Append({"blueish red"});
  EXPECT_EQ(FindEqual(field, "red"), (Records{1, 5}));
  EXPECT_EQ(Found(field.FindPrefix("blue")), (Records{2, 5}));

  table.Update(1, field, "blue");
  table.Erase(2);
  table.Erase(3);
  // Record 1 now holds "blue" and record 5 "blueish red", which makes the keys blue, blueish and
  // red. Listed by key they give 1, 5, 5, since a record appears once for each of its words. One
  // rank per record cannot express that, so there is no sort map.
  EXPECT_EQ(field.GetIndex()->GetKeyCount(), 3U);
  EXPECT_EQ(Found(field.FindRangeSorted({})), (Records{1, 5, 5}));
  EXPECT_EQ(field.GetSortMap(/*create=*/true), nullptr);
}

TEST(FieldSearch, ALanguageReordersTheIndex) {
  IndexedTable table;
  auto& name = table.Add<BF_VarChar>("name", 20, Indexed);
  table.AppendEach({"b", "C", "\xE4"});
  // Without a language "C" precedes "b", as its byte is smaller. In German the order is \xE4, b,
  // C, so keys listed in the old order would give a wrong answer after the change.
  EXPECT_EQ(Found(name.FindRangeSorted({})), (Records{2, 1, 3}));
  name.SetLanguageByName("German", true);
  EXPECT_EQ(Found(name.FindRangeSorted({})), (Records{3, 1, 2}));
}

TEST(FieldSearch, ABadPatternIsRefusedEvenByAnEmptyTable) {
  IndexedTable table;
  auto& name = table.Add<BF_STRING>("name");
  // With no record to match, the error can come only from checking the pattern itself.
  for (const char* pattern : {"*.txt", "(a", "a)", "[a", "a{3,2}", "a\\", "(?z)a"}) {
    EXPECT_ERROR(KRN_Error::WrongExpression, name.FindLike(pattern, true)) << pattern;
  }
}

TEST(FieldSearch, AMatcherThatRunsOutOfMemorySaysSo) {
  IndexedTable table;
  auto& name = table.Add<BF_STRING>("name");
  table.Append({"a"});
  EXPECT_ERROR(KRN_Error::NotEnoughRAM, name.FindLike("((|a){30000}){30000}\\1", true));
  // Without the back reference, the pattern would unroll into too many nodes to compile.
  EXPECT_ERROR(KRN_Error::WrongExpression, name.FindLike("((|a){30000}){30000}", true));
}

TEST(FieldSearch, AMethodIsSearchedByWhatIsStored) {
  IndexedTable table;
  auto& first = table.Add<BF_STRING>("first");
  table.Add<BF_STRING>("last");
  table.Append({"ann", "lee"});
  table.Append({"bob", "ray"});
  // Record 2 stays current with an unsaved "ann". Computed from that, its formula would give
  // "annray", which the pattern below also accepts, so a search by live values would wrongly add
  // record 2.
  first.SetString("ann");
  for (KRN_BaseField* method :
       std::initializer_list<KRN_BaseField*>{&AddMethod<BF_VarChar>(table, "short", "first+last"),
                                             &AddMethod<BF_TEXT>(table, "long", "first+last")}) {
    EXPECT_EQ(Found(method->FindLike("^ann[lr]", true)), Records{1});
    EXPECT_EQ(FindEqual(*method, "bobray"), Records{2});
    EXPECT_EQ(first.GetCurrentRecord(), 2U);
  }
}

TEST(FieldSearch, BinaryValuesHaveOnlyPatternsAndBlobsOnlyNulls) {
  IndexedTable table;
  auto& binary = table.Add<BF_VarBinary>("binary");
  auto& blob = table.Add<BF_BLOB>("blob");
  // Nothing is assigned before this first record, so both its fields are NULL. The values set
  // afterwards go into record 2.
  table->AddRecord();
  binary.SetData(AsBytes("abc"));
  blob.WriteData(AsBytes("abc"));
  table->AddRecord();

  EXPECT_EQ(Found(binary.FindLike("bc", true)), Records{2});
  EXPECT_EQ(blob.FindLike("bc", true), nullptr);
  EXPECT_EQ(Found(blob.FindNulls()), Records{1});
  EXPECT_EQ(Found(blob.FindNotNulls()), Records{2});
  for (KRN_BaseField* field : table->GetFields()) {
    EXPECT_EQ(Found(field->FindRange({})), Records{});
    EXPECT_EQ(field->CountValue(), 0U);
    EXPECT_EQ(field->GetSortMap(/*create=*/true), nullptr);
  }
}

}  // namespace
}  // namespace korrindel
