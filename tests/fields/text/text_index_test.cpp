// The keys that String, VarChar and Text fields give their indexes, and the searches over them.

#include <gmock/gmock.h>

#include <map>
#include <random>

#include "fields/boolean/boolean_field.h"
#include "fields/text/text_field.h"
#include "fields/text/varchar_field.h"
#include "index/secondary/secondary_index.h"
#include "index/table/indexed_table.h"
#include "kernel/sets/array_set.h"
#include "tests/fields/stored_bytes.h"
#include "tests/fields/stub_expression.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/kernel/text/language_names.h"

namespace korrindel {
namespace {

using enum KRN_FieldFlags;
using test::AddTexts;
using test::RecordsOf;
using testing::ElementsAre;
using testing::IsEmpty;
using Records = std::vector<RecID>;

// Goes through the base class with equal bounds, so it serves every kind of field here. On a field
// indexed by words it finds the records that contain the word.
Records FindEqual(KRN_BaseField& field, std::string_view text) {
  return RecordsOf(*field.FindRangeByText(KRN_TextBounds::Exactly(text)));
}

class TextIndex : public testing::Test {
 protected:
  test::TestTable mTable{
      {.order = KRN_ByteOrder::Foreign, .make = test::MakeTable<KRN_IndexedTable>}};
};

template <class Field>
class TextKindIndex : public TextIndex {
 protected:
  // Flags and length are set before the field joins the table. The length of 400 leaves room for
  // the texts of 256 bytes used below; types not derived from BF_STRING skip that call.
  Field& Add(KRN_FieldFlags flags) {
    auto field = std::make_unique<Field>("t");
    if constexpr (std::is_base_of_v<BF_STRING, Field>) field->SetMaxLength(400, false);
    field->SetFlags(flags, false);
    return static_cast<Field&>(mTable.Add(std::move(field)));
  }
};
using TextKinds = testing::Types<BF_STRING, BF_VarChar, BF_TEXT>;
TYPED_TEST_SUITE(TextKindIndex, TextKinds);

// Compares the index with a map of record numbers to texts after each of 400 random steps, so a
// key that is left behind or missing shows at the step that caused it. The fixed seed makes a
// failure repeatable.
TYPED_TEST(TextKindIndex, WordsFollowRandomChangesAndARebuild) {
  const std::string words[] = {"red", "Red", "green", "42"};
  KRN_Table& table = *this->mTable;
  TypeParam& field = this->Add(Indexed | IndexByWords | Nullable);
  std::mt19937 random(1);
  std::map<RecID, std::string> model;
  // Sets the field and returns its text for the model. SetBlank comes first because the field may
  // still hold another value; an empty text is then set in about half the cases, and otherwise the
  // field stays blank. The \xE9 behind each word is no ASCII letter and so separates it from the
  // next.
  const auto assign = [&] {
    std::string text = random() % 2 ? "," : "";
    for (uint32_t n = random() % 4; n > 0; --n) text += words[random() % 4] + "\xE9";
    field.SetBlank();
    if (!text.empty() || random() % 2) field.SetString(text);
    return text;
  };

  for (int step = 1; step <= 400; ++step) {
    const RecID record = 1 + random() % 30;
    if (!model.contains(record)) {
      // The field must hold its value before AddRecord, and the model uses the number that
      // AddRecord returns, which need not be the one drawn.
      const std::string text = assign();
      model[table.AddRecord()] = text;
    } else if (table.GoToRecord(record); random() % 3 != 0) {
      model[record] = assign();
      table.UpdateRecord();
    } else {
      table.DeleteRecord();
      model.erase(record);
    }
    // A rebuild must give the same answers as the single changes before it, and the steps after it
    // go on from the rebuilt index.
    if (step % 100 == 0) field.RebuildIndex();

    // The count goes by records, not by words: one with three words counts once, and one with none
    // counts too.
    ASSERT_EQ(field.GetIndex()->GetKeyCount(), model.size()) << step;
    for (const std::string& word : words) {
      Records expected;
      for (const auto& [id, text] : model) {
        // No word of the list contains another, and upper and lower case differ, so a substring
        // search agrees with a search by words.
        if (text.find(word) != std::string::npos) expected.push_back(id);
      }
      ASSERT_EQ(FindEqual(field, word), expected) << word << " at step " << step;
    }
  }
}

TYPED_TEST(TextKindIndex, KeysAreTheFirst255Bytes) {
  TypeParam& field = this->Add(None);
  const std::string start(255, '\xE9');
  // The texts have 256, 254 and 256 bytes. The first and third differ only in byte 256, which the
  // key leaves out, so a search for a third ending finds both.
  AddTexts(field, {(start + "a").c_str(), start.c_str() + 1, (start + "b").c_str()});
  EXPECT_THAT(FindEqual(field, start + "z"), ElementsAre(1, 3));
  EXPECT_THAT(RecordsOf(*field.FindPrefix(start.substr(1))), ElementsAre(1, 2, 3));
}

TYPED_TEST(TextKindIndex, PrefixesAndRangesFollowTheLanguage) {
  TypeParam& field = this->Add(Indexed);
  AddTexts(field, {"ab", "abz", "ab\xFFx", "ac", "B", "a"});
  // An absent upper bound sets no limit. At first "B" sorts before the small letters and is
  // outside the range; in English it follows "ac" and is found.
  const KRN_TextBounds fromAc = {"ac", true, {}, true};
  EXPECT_THAT(RecordsOf(*field.FindPrefix("ab")), ElementsAre(1, 2, 3));
  EXPECT_THAT(RecordsOf(*field.FindRangeByText(fromAc)), ElementsAre(4));

  field.SetLanguageByName("English", true);
  EXPECT_THAT(RecordsOf(*field.FindPrefix("ab")), ElementsAre(1, 2, 3));
  EXPECT_THAT(RecordsOf(*field.FindRangeByText(fromAc)), ElementsAre(4, 5));
}

TYPED_TEST(TextKindIndex, APrefixFindsTheTextsThatBeginWithIt) {
  TypeParam& field = this->Add(None);
  // In Thai, a vowel written before its consonant sorts after it: ไ, ไก, ไข่, ไx and xไก. In Czech,
  // ch is a letter of its own.
  AddTexts(field, {"\xE4", "\xE4\xA1", "\xE4\xA2\xE8", "\xE4x", "x\xE4\xA1", "chata", "cz", "Cz"});
  // The prefix c also finds "Cz", as these languages don't separate the cases in a prefix search.
  // "chata" is found by it in English but not in Czech.
  const std::tuple<const char*, const char*, Records> cases[] = {
      {"Thai", "\xE4", {1, 2, 3, 4}},  {"Thai", "x\xE4", {5}}, {"Thai", "\xE4\xA2", {3}},
      {"Czech", "c", {7, 8}},          {"Czech", "ch", {6}},   {"English", "c", {6, 7, 8}},
      {"ASCII", "\xE4", {1, 2, 3, 4}},
  };
  for (const auto& [language, prefix, found] : cases) {
    field.SetLanguageByName(language, false);
    EXPECT_EQ(RecordsOf(*field.FindPrefix(prefix)), found) << language << " " << prefix;
  }
}

TYPED_TEST(TextKindIndex, SwitchBetweenTwoCollationsReordersTheIndex) {
  TypeParam& field = this->Add(Indexed);
  field.SetLanguageByName("German", true);
  AddTexts(field, {"z", "\xE4", "b"});
  // German sorts \xE4 (ä) with a, before b; Swedish puts it after z. Reading the second order
  // after a reopen shows that the change reached the files.
  EXPECT_THAT(RecordsOf(*field.FindRangeSorted({})), ElementsAre(2, 3, 1));
  field.SetLanguageByName("Swedish", true);
  this->mTable.Reopen();
  EXPECT_THAT(RecordsOf(*this->mTable.Get("t").FindRangeSorted({})), ElementsAre(3, 1, 2));
}

TYPED_TEST(TextKindIndex, UniqueChecksTheNewTextAndGivesWayToWords) {
  TypeParam& field = this->Add(Unique);
  AddTexts(field, {"one two", "two"});
  // Uniqueness is judged on the whole text: "one two" and "two" may stand side by side, but a
  // second "one two" is refused.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, AddTexts(field, {"one two"}));
  AddTexts(field, {"three"});
  EXPECT_THAT(FindEqual(field, "two"), ElementsAre(2));

  field.SetFlags(IndexByWords, true);
  // SetFlags adds to the flags in force, so the index by words remains and the field doesn't
  // become unique: different records may share a word.
  field.SetFlags(Unique, true);
  EXPECT_FALSE(field.IsUnique());
  EXPECT_EQ(this->mTable.GetProperty(field, KRN_SchemaKind::FieldUnique), "0");
  EXPECT_THAT(FindEqual(field, "two"), ElementsAre(1, 2));
  EXPECT_EQ(this->mTable.Diagnose(), "");
}

// An empty text has no key, like a null, but is none, and ranks below every other text.
TEST_F(TextIndex, EmptyBoundsFindTheTextsOfSizeZeroThatAreNotNull) {
  auto& field = mTable.Add<BF_TEXT>("t");
  AddTexts(field, {"b", "", nullptr, "a"});
  EXPECT_THAT(RecordsOf(*field.FindText("")), ElementsAre(2));
  EXPECT_THAT(RecordsOf(*field.FindTextSorted("")), ElementsAre(2));
  EXPECT_THAT(RecordsOf(*field.FindTextRangeSorted({})), ElementsAre(2, 4, 1));
  EXPECT_THAT(RecordsOf(*field.FindTextRange(
                  {.low = {}, .lowInclusive = true, .high = "b", .highInclusive = false})),
              ElementsAre(2, 4));
  // The empty lower bound is excluded, which drops record 2, and the null is in no range. The
  // result comes in record order, not in the order of the texts.
  EXPECT_THAT(RecordsOf(*field.FindTextRange(
                  {.low = "", .lowInclusive = false, .high = {}, .highInclusive = true})),
              ElementsAre(1, 4));
}

TEST_F(TextIndex, ChangeOfATextInPlaceReachesTheIndex) {
  for (const KRN_FieldFlags flags : {None, Compressed}) {
    auto& field = mTable.Add<BF_TEXT>("t");
    field.SetFlags(flags | Indexed, true);
    AddTexts(field, {"abc"});
    // Writes from offset 2, replacing the c and growing the text to "abXYZ". The old key must go
    // and the new one must cover the whole text, not just the piece written.
    field.WriteData(AsBytes("XYZ"), 2);
    mTable->UpdateRecord();
    EXPECT_THAT(FindEqual(field, "abc"), IsEmpty());
    EXPECT_THAT(FindEqual(field, "abXYZ"), ElementsAre(1));
    field.ResizeData(3);
    mTable->UpdateRecord();
    EXPECT_THAT(FindEqual(field, "abX"), ElementsAre(1));
    // Removes the record and the field, so that the next pass can add a field of the same name and
    // find its text at record 1 again.
    mTable->DeleteRecord();
    mTable.Delete(field);
  }
}

TEST_F(TextIndex, MethodFieldsAreSearchedByWhatTheyCompute) {
  auto& number = mTable.Add<BF_LONG>("n", Nullable);
  // The method is attached before the field joins the table. The results show twice the number:
  // 128 gives "256", and a null gives a null.
  const auto addMethod = [&](std::unique_ptr<KRN_BaseField> field) -> KRN_BaseField& {
    test::MakeStubMethod(*field, "n");
    return mTable.Add(std::move(field));
  };
  auto& text = static_cast<BF_TEXT&>(addMethod(std::make_unique<BF_TEXT>("text")));
  auto& string = static_cast<BF_STRING&>(addMethod(std::make_unique<BF_VarChar>("string", 2)));
  auto& flag = static_cast<BF_BOOL&>(addMethod(std::make_unique<BF_BOOL>("flag")));
  AddTexts(number, {"128", nullptr, "0"});

  EXPECT_THAT(RecordsOf(*text.FindText("256")), ElementsAre(1));
  EXPECT_THAT(RecordsOf(*text.FindNulls()), ElementsAre(2));
  EXPECT_THAT(RecordsOf(*flag.FindBool(true)), ElementsAre(1));
  EXPECT_THAT(FindEqual(string, "25"), ElementsAre(1));
  // At length 2 the key was "25". The wider field must compute its texts again, as the lost digit
  // can't be had from the old key.
  string.SetMaxLength(5, true);
  EXPECT_THAT(FindEqual(string, "256"), ElementsAre(1));

  mTable->FirstRecord();
  std::string end(5, '?');
  // Reads from offset 1 of "256", so two bytes arrive and the buffer is cut to them.
  end.resize(text.ReadData(AsMutableBytes(end), 1));
  EXPECT_EQ(end, "56");
  mTable->NextRecord();
  EXPECT_EQ(text.GetValueAsString(), std::nullopt);
  EXPECT_EQ(string.GetValueAsString(), std::nullopt);
}

// Every text whose bytes begin with the prefix is found, but where a letter of its own runs across
// the prefix's end; and no other text is, but one that sorts as a continuation of the prefix.
TEST_F(TextIndex, APrefixFindsEveryTextThatBeginsWithItInEveryLanguage) {
  std::mt19937 random(4);
  // Lengths run from minLength to maxLength, both included; the alphabet must not be empty.
  const auto randomText = [&](std::string_view alphabet, size_t minLength, size_t maxLength) {
    std::string text(minLength + random() % (maxLength - minLength + 1), '\0');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  auto& field = mTable.Add<BF_VarChar>("t", 20, None);
  // Holds the text of record n at index n - 1, across all languages, as no record is deleted.
  std::vector<std::string> texts;
  for (const char* name : test::kLanguageNames) {
    const KRN_Language& language = KRN_GetLanguage(name);
    // This drops the index: the first search builds one, which the records added later change.
    field.SetLanguageByName(name, false);
    for (int round = 0; round < 8; ++round) {
      // Most letters of the code pages lie in their upper half.
      std::string alphabet = "aAcCh ";
      for (int i = 0; i < 6; ++i) alphabet += static_cast<char>(0x80 | random());
      for (int i = 0; i < 10; ++i) {
        texts.push_back(randomText(alphabet, 0, 5));
        AddTexts(field, {texts.back().c_str()});
      }
      for (int i = 0; i < 20; ++i) {
        const std::string& other = texts[random() % texts.size()];
        // Half of the prefixes come from a stored text, so that hits are common; the others, and
        // those drawn from an empty text, are random.
        const std::string prefix = i % 2 == 0 && !other.empty() ? other.substr(0, 1 + random() % 3)
                                                                : randomText(alphabet, 1, 3);
        const Records found = RecordsOf(*field.FindPrefix(prefix));
        const std::string upperKey = language.MakeUpperKey(prefix);
        for (RecID record = 1; record <= texts.size(); ++record) {
          const std::string& text = texts[record - 1];
          const bool isFound = std::ranges::binary_search(found, record);
          // Where the search and BeginsWith agree, nothing is left to check. A text that begins
          // with the prefix but wasn't found fails below; one found without beginning with it must
          // sort between the prefix and its upper key.
          if (isFound == language.BeginsWith(text, prefix)) continue;
          ASSERT_TRUE(isFound && language.Compare(prefix, text) <= 0 &&
                      language.Compare(text, upperKey) <= 0)
              << name << " " << testing::PrintToString(std::pair(prefix, text));
        }
      }
    }
  }
}

}  // namespace
}  // namespace korrindel
