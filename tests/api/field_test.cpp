/*
 * Checks that the typed field wrappers store, convert and search values, and what they answer
 * while no column is bound. The helpers at the top share one convention: fields are named after
 * their types, Typed finds them by that name, and FillAllTypes and ExpectAllTypes use the same
 * constants, so the two must change together. The pointer tests share a fixture of two filled
 * tables with a pointer field between them, which holds record numbers and not key values.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "index/formula/apply_formula.h"
#include "tests/api/api_fixture.h"
#include "tests/fields/picture/test_bitmap.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using namespace std::string_literals;
using enum KRN_FieldType;
using enum KRN_FieldFlags;

// The buffer is ten bytes longer than the reported size, so a read that returns more than
// GetDataSize announced shows up in the result instead of being clipped. The string then shrinks
// to the count that was read.
std::string ReadData(APX_BLOB& field) {
  std::string data(field.GetDataSize() + 10, '?');
  data.resize(field.ReadRawData(AsMutableBytes(data)));
  return data;
}

// The fields are named after their types, and the pointer leads to a table that is declared later.
void DeclareAllTypes(APX_DataBase& db) {
  APX_BaseObject& t = db.NewBaseObject("t");
  // Goes through the codes from 0 up to, but not including, ID, which relies on the types being
  // numbered without gaps.
  for (uint8_t code = 0; code < static_cast<uint8_t>(ID); ++code) {
    t.NewField(KRN_GetTypeName(KRN_FieldType{code}), KRN_FieldType{code});
  }
  APX_BaseObject& later = db.NewBaseObject("later");
  later.Declare<APX_Long>("n");
  // The loop made this field without a target, so it gets one here. Restrict gives the round trip
  // a setting that it can observe: deleting the record pointed at must fail.
  auto& pointer = *t.FindField(KRN_GetTypeName(ObjectPtr))->As<APX_ObjectPtr>();
  pointer.SetTarget(&later);
  pointer.SetDeletionControl(ENG_DeletionControl::Restrict);
}

// Works for a table as for a cursor, provided that its fields bear the names that DeclareAllTypes
// gave them.
template <class Field, class Holder>
Field& Typed(const Holder& holder) {
  return Get<Field>(holder, KRN_GetTypeName(Field::kType));
}

// Calls visit(field, value) for every field whose class takes and gives one value.
template <class Holder, class Visit>
void ForEachPlainValue(const Holder& t, Visit visit) {
  visit(Typed<APX_Boolean>(t), true);
  visit(Typed<APX_Byte>(t), uint8_t{255});
  visit(Typed<APX_Short>(t), int16_t{INT16_MIN});
  visit(Typed<APX_UShort>(t), uint16_t{UINT16_MAX});
  // This value and the next are limits of 24 bits: -8388608 is -2^23, and 16777215 is 2^24 - 1.
  visit(Typed<APX_Medium>(t), -8388608);
  visit(Typed<APX_UMedium>(t), 16777215U);
  visit(Typed<APX_Long>(t), INT32_MIN);
  visit(Typed<APX_ULong>(t), UINT32_MAX);
  visit(Typed<APX_LLong>(t), int64_t{INT64_MIN});
  visit(Typed<APX_ULLong>(t), uint64_t{UINT64_MAX});
  visit(Typed<APX_Float>(t), 1.5F);
  visit(Typed<APX_Double>(t), -1e300);
  visit(Typed<APX_String>(t), "fixed");
  visit(Typed<APX_VarChar>(t), "varying");
  // A record number: the round trip adds record 1 to "later" before it fills this table.
  visit(Typed<APX_ObjectPtr>(t), 1U);
}

void FillAllTypes(APX_BaseObject& t) {
  ForEachPlainValue(t, [](auto& field, auto value) { field.SetValue(value); });
  Typed<APX_Date>(t).SetValue(-44, 3, 15);
  Typed<APX_Time>(t).SetValue(23, 59, 58);
  // The halves are set one at a time, so setting the date must leave the time 1:02:03 in place.
  Typed<APX_DateTime>(t).SetTime(1, 2, 3);
  Typed<APX_DateTime>(t).SetDate(2001, 12, 31);
  // The s suffix keeps the null byte inside the string; built from a plain literal, it would end
  // after "a".
  Typed<APX_FixedBinary>(t).SetValue(AsBytes("a\0b"s));
  Typed<APX_VarBinary>(t).SetValue(AsBytes("\0\xff"s));
  Typed<APX_BLOB>(t).WriteRawData(AsBytes(std::string(30000, 'b')));
  Typed<APX_Text>(t).WriteRawData(AsBytes("long text"));
  EXPECT_TRUE(Typed<APX_Picture>(t).SetPicture(MakeBitmap(MakeSquares(32, 48, 3)).data(), 95));
}

template <class Holder>
void ExpectAllTypes(const Holder& t) {
  ForEachPlainValue(
      t, [](auto& field, auto value) { EXPECT_EQ(field.GetValue(), value) << field.GetName(); });
  EXPECT_EQ(Typed<APX_Date>(t).GetValue(), (KRN_Date{-44, 3, 15}));
  EXPECT_EQ(Typed<APX_Time>(t).GetValue(), (KRN_Time{23, 59, 58}));
  EXPECT_EQ(Typed<APX_DateTime>(t).GetDate(), (KRN_Date{2001, 12, 31}));
  EXPECT_EQ(Typed<APX_DateTime>(t).GetTime(), (KRN_Time{1, 2, 3}));
  EXPECT_EQ(AsText(Typed<APX_FixedBinary>(t).GetValue()), "a\0b"s);
  EXPECT_EQ(AsText(Typed<APX_VarBinary>(t).GetValue()), "\0\xff"s);
  EXPECT_EQ(ReadData(Typed<APX_BLOB>(t)), std::string(30000, 'b'));
  EXPECT_EQ(ReadData(Typed<APX_Text>(t)), "long text");
  const KRN_DIB picture = Typed<APX_Picture>(t).GetPicture();
  ASSERT_TRUE(picture);
  ExpectSameSquares(ReadBitmap(picture.get()), MakeSquares(32, 48, 3));
}

TEST(ApiField, AllTypesKeepTheirValuesWithAndWithoutADeclaration) {
  TestApi db;
  DeclareAllTypes(*db);
  db.Create();
  ASSERT_EQ(db["t"].GetFieldCount(), 23);
  db["later"].AddRecord();
  FillAllTypes(db["t"]);
  db["t"].AddRecord();
  // Longer than the 32 characters that a declaration keeps, but a field created in an open table
  // must hold on to all 40.
  const std::string longName(40, 'x');
  db["later"].CreateLongField(longName)->SetValue(7);
  db["later"].UpdateRecord();

  const auto reopenAndCheck = [&] {
    db->Close();
    db.Open();
    ASSERT_TRUE(db["t"].FirstRecord());
    ExpectAllTypes(db["t"]);
    ExpectAllTypes(*db->SqlSelect("SELECT * FROM t"));
    EXPECT_EQ(Typed<APX_ObjectPtr>(db["t"]).GetTarget(), &db["later"]);
    ASSERT_TRUE(db["later"].FirstRecord());
    EXPECT_EQ(Get<APX_Long>(db["later"], longName).GetValue(), 7);
    EXPECT_FALSE(db["later"].DeleteRecord()) << "the pointer restricts";
  };
  // The first pass binds the declared wrappers again, the second runs after Forget without the
  // declaration, and the third closes and reopens what the second has set up.
  reopenAndCheck();
  db.Forget();
  reopenAndCheck();
  reopenAndCheck();
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(ApiField, AnUnboundFieldAnswersNeutrally) {
  TestApi db;
  DeclareAllTypes(*db);
  APX_BaseObject& t = db["t"];
  ForEachPlainValue(t, [](auto& field, auto value) {
    // With no column behind the field the value is dropped, and the getter gives its type's
    // default, such as 0, false or an empty text.
    field.SetValue(value);
    EXPECT_EQ(field.GetValue(), decltype(field.GetValue()){}) << field.GetName();
  });
  for (const auto& field : t.GetUserFields()) {
    field->SetString("1");
    field->SetBlank();
    // Starts with an x so that the test can tell that GetString writes the terminator even when it
    // has nothing to copy.
    std::array<char, 4> text{'x'};
    EXPECT_EQ(field->GetString(text), text.data());
    EXPECT_EQ(text[0], '\0');
    EXPECT_FALSE(field->IsNull() || field->IsEncrypted() || field->GetValueAsString() ||
                 field->GetDataSize() || field->GetRecID() || field->FindValue() ||
                 field->FindNulls() || field->CountValue());
  }
  EXPECT_EQ(Typed<APX_DateTime>(t).GetDate(), KRN_Date{});
  EXPECT_EQ(ReadData(Typed<APX_Text>(t)), "");
  EXPECT_TRUE(Typed<APX_VarBinary>(t).GetValue().empty());
  EXPECT_FALSE(Typed<APX_Picture>(t).SetPicture(MakeBitmap(MakeSquares(16, 16, 3)).data()));
  EXPECT_FALSE(Typed<APX_ObjectPtr>(t).LinkRecords({1, 1}));
  EXPECT_FALSE(t.FirstRecord() || t.AddRecord() || t.DeleteRecord() || t.GetFieldCount() ||
               t.CreateLongField("new") || t.SelectAllRecords() || t.LockRecord(1));
}

TEST(ApiField, PendingSettingsMakeTheStoredField) {
  TestApi db;
  APX_BaseObject& t = db->NewBaseObject("t");
  auto& twice = t.Declare<APX_Long>("twice");
  twice.SetMethod("n * 2");
  auto& n = t.Declare<APX_Long>("n", Unique | Nullable);
  n.ClearFlags(Nullable);
  t.Declare<APX_String>(std::string(40, 's'), 40, "French").SetMaxLength(60);
  auto& text = t.Declare<APX_Text>("text", 64, Nullable | IndexByWords);
  text.SetLanguage("German");
  t.Declare<APX_BLOB>("blob", 4096).SetFlags(Compressed);

  // Before Create the formula is just a pending setting: its text can be read back, but the Method
  // flag appears with the stored field.
  EXPECT_FALSE(twice.HasFlags(Method));
  EXPECT_EQ(twice.GetMethod(), "n * 2");
  EXPECT_EQ(text.GetLanguage().GetName(), "German");
  EXPECT_EQ(text.GetSegmentSize(), 64U);

  db.Create();
  n.SetValue(21);
  t.AddRecord();
  EXPECT_EQ(twice.GetValue(), 42) << "a formula may name a later field";
  // The record still holds n = 21 from the first AddRecord, so adding it again breaks the
  // uniqueness.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, t.AddRecord());

  db.Restart();
  EXPECT_TRUE(Get(db["t"], "twice").HasFlags(Method));
  // The declaration asked for Unique alone; the index comes with it.
  EXPECT_TRUE(Get(db["t"], "n").HasFlags(Unique | Indexed));
  EXPECT_FALSE(Get(db["t"], "n").HasFlags(Nullable));
  EXPECT_TRUE(Get(db["t"], "blob").HasFlags(Compressed));

  // A wrapper keeps what it was made from, also when it is unbound.
  db->Close();
  // The declared name of 40 characters was cut to 32, and the later SetMaxLength(60) has replaced
  // the declared length of 40.
  const auto& string = Get<APX_String>(db["t"], std::string(32, 's'));
  EXPECT_EQ(string.GetMaxLength(), 60);
  EXPECT_EQ(string.GetLanguage().GetName(), "French");
  const auto& stored = Get<APX_Text>(db["t"], "text");
  EXPECT_EQ(stored.GetLanguage().GetName(), "German");
  // Declared as 64 and answered as 64 before Create, the segment size is 128 once stored.
  // Likewise, the declared Nullable is absent from the stored Text field below.
  EXPECT_EQ(stored.GetSegmentSize(), 128U);
  EXPECT_TRUE(stored.HasFlags(IndexByWords));
  EXPECT_FALSE(stored.HasFlags(Nullable));
}

TEST(ApiField, ValuesOutOfRangeAreMaskedOrCut) {
  TestApi db;
  APX_BaseObject& t = db.AddTable("t");
  APX_Medium& medium = *t.CreateMediumField("medium");
  // One more than the largest signed 24-bit value. Its low 24 bits are 0x800000, which read back
  // as -8388608.
  medium.SetValue(8388608);
  EXPECT_EQ(medium.GetValue(), -8388608);
  APX_Time& time = *t.CreateTimeField("time");
  // Seconds keep six bits, so 70 becomes 70 - 64 = 6, while 25 and 61 fit their parts and stay as
  // they are, though no clock shows them.
  time.SetValue(25, 61, 70);
  EXPECT_EQ(time.GetValue(), (KRN_Time{25, 61, 6}));

  std::array<uint8_t, 10> buffer{};
  APX_FixedBinary& binary = *t.CreateFixedBinaryField("binary", 504);
  binary.SetValue(AsBytes(std::string(600, 'z')));
  EXPECT_EQ(binary.GetDataSize(), 504U);
  // The result is the full size of the value, 504, although the buffer takes just the first ten
  // bytes.
  EXPECT_EQ(binary.GetValue(buffer), 504);
  EXPECT_EQ(buffer.back(), 'z');

  APX_String& string = *t.CreateStringField("string", 6);
  // The null byte counts as data and does not end the value. Of the seven bytes written, four come
  // back from this field of length 6.
  string.WriteRawData(AsBytes("a\0cdefg"s));
  ASSERT_EQ(string.ReadRawData(buffer), 4);
  EXPECT_EQ(AsText(buffer).substr(0, 4), "a\0cd"s);
}

TEST(ApiField, EveryGetterComputesAMethodFirst) {
  TestApi db;
  APX_BaseObject& t = db.AddTable("t", {{"stamp", DateTime}, {"n", Long, Nullable}});
  APX_DateTime& copy = *t.CreateDateTimeField("copy", "stamp");
  APX_Long& next = *t.CreateLongField("next", "n + 1");
  next.SetFlags(Nullable);
  AddRows(t, {{"01/02/2003 04:05:06", "1"}, {"07/08/2009 10:11:12", kNull}});

  t.FirstRecord();
  // Each check is the first getter called on its field for that record, so the getter itself has
  // to compute the formula and cannot lean on an earlier call.
  EXPECT_EQ(copy.GetDate(), (KRN_Date{2003, 1, 2}));
  EXPECT_FALSE(next.IsNull());
  t.NextRecord();
  EXPECT_EQ(copy.GetTime(), (KRN_Time{10, 11, 12}));
  EXPECT_TRUE(next.IsNull());
}

TEST(ApiField, AFieldOverAnotherStoredTypeConvertsOrRefuses) {
  TestApi db;
  AddRows(db.AddTable("t", {{"byte", Byte}, {"word", VarChar}, {"blob", BLOB}, {"n", Long}}),
          {{"200", "abc", "data", "5"}});
  db.Forget();
  APX_BaseObject& t = db->NewBaseObject("t");
  auto& wide = t.Declare<APX_Double>("byte");
  auto& word = t.Declare<APX_String>("word", 2);
  auto& text = t.Declare<APX_Text>("blob");
  auto& string = t.Declare<APX_String>("n");
  db.Open();

  t.FirstRecord();
  EXPECT_EQ(wide.GetValue(), 200.0);
  EXPECT_EQ(word.GetValue(), "abc");
  // Once bound, the column's own length counts, 40 and not the declared 2, which is why "abc" came
  // back whole.
  EXPECT_EQ(word.GetMaxLength(), 40);
  EXPECT_EQ(ReadData(text), "data");
  EXPECT_ERROR(KRN_Error::WrongFieldType, text.SetLanguage("German"));
  // The column behind this field is a Long, so a text that does not fit it is refused, and the row
  // read at the end still holds 5.
  EXPECT_ERROR(KRN_Error::WrongFieldType, string.SetValue("more than four bytes"));
  // Conversion to the Byte column drops the fraction: 7.9 is stored as 7, not rounded to 8.
  wide.SetValue(7.9);
  t.UpdateRecord();
  EXPECT_EQ(ReadRows(t), (Rows{{"7", "abc", "data", "5"}}));
}

TEST(ApiField, SearchesAndTasksReachTheColumn) {
  TestApi db;
  APX_BaseObject& t = db.AddTable("t", {{"n", Byte, Nullable}, {"text", Text}, {"b", Boolean}});
  AddRows(t, {{"9", "Alpha"}, {kNull, "beta"}, {"3", "alps"}, {"9", "gamma"}});
  auto& n = Get<APX_Byte>(t, "n");
  const uint8_t low = 3;
  EXPECT_EQ(n.CountValue(), 2U);
  EXPECT_EQ(n.FindValue(&low)->GetCount(), 1U);
  EXPECT_EQ(n.FindRange({.low = &low, .lowInclusive = false})->GetCount(), 2U);
  // Without bounds the entries come in order of value: record 3 leads with the smallest value, 3,
  // and the null in record 2 does not precede it.
  EXPECT_EQ(n.FindRangeSorted({})->GetEntries().front(), 3U);
  EXPECT_EQ(n.FindNotNulls()->GetCount(), 3U);
  EXPECT_EQ(Get<APX_Text>(t, "text").FindLike("^alp", /*caseSensitive=*/false)->GetCount(), 2U);

  // FindNulls selects record 2, so the formula writes 3 there, which the check after GoToRecID(2)
  // reads back.
  n.ApplyFormula(std::make_unique<KRN_ReplaceFormula>(ByteSpan(&low, 1)), n.FindNulls(), "")->Run();
  const uint8_t bits = 0b0110;
  Get<APX_Boolean>(t, "b").SetColumn({&bits, 1});
  t.GoToRecID(2);
  EXPECT_EQ(n.GetValue(), 3);
  EXPECT_TRUE(Get<APX_Boolean>(t, "b").GetValue());
}

// ---- Pointers

class ApiPointer : public testing::Test {
 protected:
  ApiPointer() {
    // Records are numbered from 1 in this order, so the ids 10, 20 and 30 belong to owners 1, 2
    // and 3. No owner has the 99 of the second pet.
    AddRows(mOwners, {{"10", "a"}, {"20", "b"}, {"30", "c"}});
    AddRows(mPets, {{"20"}, {"99"}, {"20"}, {"10"}});
  }

  // Gives one entry per pet in record order, 0 where the pointer is empty. It moves the current
  // record of the pets table.
  std::vector<RecID> ReadPointers() {
    std::vector<RecID> pointers;
    for (bool found = mPets.FirstRecord(); found; found = mPets.NextRecord()) {
      pointers.push_back(mPointer.GetValue());
    }
    return pointers;
  }

  // The order of these members matters: the tables are made through mDb, and the pointer needs
  // both tables. The constructor's body adds the rows after all of them exist.
  TestApi mDb;
  APX_BaseObject& mOwners = mDb.AddTable("owners", {{"id", Long}, {"name", String}});
  APX_BaseObject& mPets = mDb.AddTable("pets", {{"ownerID", Long}});
  APX_ObjectPtr& mPointer = *mPets.CreateObjectPtrField("owner", &mOwners);
};

TEST_F(ApiPointer, ConvertsKeysOnlyWhenTheyFit) {
  APX_Field& primary = Get(mOwners, "id");
  APX_Field& foreign = Get(mPets, "ownerID");
  // Three ways to be refused: the key types differ, the foreign key is not in the pointer's own
  // table, and the primary key is not in the target table.
  EXPECT_ERROR(KRN_Error::WrongFieldType, mPointer.ConvertFromRDB(Get(mOwners, "name"), foreign));
  EXPECT_ERROR(KRN_Error::WrongFieldRef, mPointer.ConvertFromRDB(primary, primary));
  EXPECT_ERROR(KRN_Error::WrongLink, mPointer.ConvertFromRDB(foreign, foreign));
  EXPECT_EQ(ReadPointers(), (std::vector<RecID>{0, 0, 0, 0}));

  mPointer.ConvertFromRDB(primary, foreign);
  // The keys 20, 99, 20, 10 turn into the record numbers 2, 0, 2, 1, where 0 stands for the key
  // without an owner.
  EXPECT_EQ(ReadPointers(), (std::vector<RecID>{2, 0, 2, 1}));
}

TEST_F(ApiPointer, IsALinkWheneverItIsBound) {
  APX_Link& link = mPointer;
  // Each pair names the pet first and then the owner, so pets 1 and 3 go to owner 2 and pet 4 to
  // owner 1.
  EXPECT_TRUE(link.LinkRecords({1, 2}) && link.LinkRecords({3, 2}) && link.LinkRecords({4, 1}));
  mDb->Close();
  EXPECT_EQ(link.GetEngineLink(), nullptr);
  EXPECT_EQ(link.CountLinked(mOwners, 2, mPets), 0U);

  mDb.Open();
  EXPECT_EQ(link.CountLinked(mOwners, 2, mPets), 2U);
  EXPECT_EQ(link.FindLinked(mPets, 4, mOwners)->GetEntries().front(), 1U);
  EXPECT_EQ(link.FindAllLinked(mOwners, mPets)->GetCount(), 3U);
  EXPECT_EQ(link.FindLinked(mPets, 4, mPets), nullptr);
  EXPECT_EQ(link.GetBranchName(mPets, mOwners), "owner");

  link.UnlinkRecords({3, 2});
  mPointer.SetDeletionControl(ENG_DeletionControl::Restrict);
  mOwners.GoToRecID(2);
  // Unlinking pet 3 leaves pet 1 still pointing at owner 2, and that one link is enough for
  // Restrict to refuse.
  EXPECT_FALSE(link.CanDeleteRecord(mOwners));
  EXPECT_EQ(ReadPointers(), (std::vector<RecID>{2, 0, 0, 1}));
}

TEST_F(ApiPointer, TakesOnlyATableOfItsOwnDatabase) {
  APX_Handle other(APX_DataBase::New());
  APX_BaseObject& stranger = other->NewBaseObject("stranger");
  const APX_Handle counted = mDb->SqlSelect("SELECT Count(*) FROM pets");
  // The second table is the owner of the cursor's computed column. It comes from the same database
  // but is not one of its stored tables, so it is refused like the stranger.
  for (APX_BaseObject* table : {&stranger, counted->GetField(1)->GetOwner()}) {
    EXPECT_ERROR(KRN_Error::WrongBaseObjectRef, mPointer.SetTarget(table));
    EXPECT_ERROR(KRN_Error::WrongBaseObjectRef, mPets.CreateObjectPtrField("p", table));
    EXPECT_ERROR(KRN_Error::WrongBaseObjectRef, mPets.Declare<APX_ObjectPtr>("p", table));
    EXPECT_ERROR(KRN_Error::WrongBaseObjectRef, mDb->DeleteBaseObject(table));
  }
  EXPECT_EQ(mPointer.GetTarget(), &mOwners);
  EXPECT_EQ(FieldNames(mPets), (Row{"ownerID", "owner"}));
}

TEST_F(ApiPointer, DroppingTheTargetClearsItAndDoesNotCascade) {
  mPointer.ConvertFromRDB(Get(mOwners, "id"), Get(mPets, "ownerID"));
  mPointer.SetDeletionControl(ENG_DeletionControl::Cascade);
  const APX_Handle cursor = mDb->SqlSelect("SELECT owner FROM pets");
  const auto& column = Get<APX_ObjectPtr>(*cursor, "owner");
  EXPECT_EQ(column.GetTarget(), &mOwners);

  mDb->DeleteBaseObject(&mOwners);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(column.GetTarget(), nullptr);
  // Four entries show that no pet was deleted along with the table, in spite of Cascade; their
  // pointers were set to 0 instead.
  EXPECT_EQ(ReadPointers(), (std::vector<RecID>{0, 0, 0, 0}));
  mDb->Close();
  // The target must stay cleared while unbound and after reopening too, since the wrapper it led
  // to has been deleted.
  EXPECT_EQ(mPointer.GetTarget(), nullptr);
  mDb.Open();
  EXPECT_EQ(mPointer.GetTarget(), nullptr);
}

}  // namespace
}  // namespace korrindel
