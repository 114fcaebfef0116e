/*
 * Checks stored and computed fields on small tables: how they are created, where their files lie,
 * what their flags and indexes do, and how values, mirrors and formulas behave. Many tests fill a
 * table with AddValues, change one thing and look the records up with FindEqual, so an index that
 * misses a change shows as a wrong list of records. Some reopen the table in between to prove that
 * the schema holds the change, and then fetch the field anew through Get.
 */
#include "fields/base_field.h"

#include <gmock/gmock.h>

#include <typeinfo>

#include "fields/blob/blob_file.h"
#include "fields/column_reader.h"
#include "fields/field_factory.h"
#include "fields/numeric/numeric_field.h"
#include "fields/numeric/pointer_fields.h"
#include "fields/saved_value.h"
#include "fields/text/string_field.h"
#include "fields/text/text_field.h"
#include "index/secondary/secondary_index.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/bit_set_file.h"
#include "kernel/sets/bit_set.h"
#include "kernel/volume/file_stream.h"
#include "tests/fields/stub_expression.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldFlags;
using testing::ElementsAre;
using Type = KRN_FieldType;

// Nothing stands for null.
void AddValues(TestTable& table, BF_LONG& field,
               const std::vector<std::optional<int32_t>>& values) {
  for (const auto& value : values) {
    // A blank in a field that is not nullable is stored as zero, and later tests count on finding
    // it under "0".
    value ? field.SetValue(*value) : field.SetBlank();
    table->AddRecord();
  }
}

std::vector<RecID> FindEqual(KRN_BaseField& field, std::string_view text) {
  return RecordsOf(*field.FindRangeByText(KRN_TextBounds::Exactly(text)));
}

TEST(FieldFactory, BuildsTheTypesThatHaveAClassAndNamesThem) {
  std::vector<int> built;
  std::vector<int> unnamed;
  for (int code = 0; code < 256; ++code) {
    const Type type{static_cast<uint8_t>(code)};
    if (const auto field = KRN_CreateField("f", type)) {
      EXPECT_EQ(field->GetType(), type);
      built.push_back(code);
    }
    if (code <= 30 && KRN_GetTypeCode(KRN_GetTypeName(type)) != type) unnamed.push_back(code);
  }
  EXPECT_THAT(built, ElementsAre(2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 17, 19, 21, 22, 23, 24, 25,
                                 26, 27, 28, 30));
  // Name and class are independent: 15 is not built, yet its name leads back to it, while 30 is
  // built but its name does not.
  EXPECT_THAT(unnamed, ElementsAre(11, 16, 29, 30));
  EXPECT_EQ(KRN_GetTypeCode("LDouble"), Type::LDouble);
  EXPECT_EQ(KRN_GetTypeCode("ID"), Type::ID);
  EXPECT_EQ(KRN_GetTypeCode("boolean"), Type::TablePtr);
}

TEST(FieldFactory, ReadsTheStructureStreamAndRefusesWhatItCannotBuild) {
  TestVolume volume(KRN_ByteOrder::Foreign);
  KRN_FileStream stream(*volume, kStructureStreamID);
  stream.Create();
  const KRN_FileCloser open(stream);
  MakeTwiceMethod("m", "a", Nullable)->WriteStructure(stream);
  // The length is given because the literal holds zero bytes, at which a view made from the
  // pointer alone would end.
  EXPECT_EQ(AsText(ReadWholeFile(stream)), std::string_view("\0\0\0\1m\6\4\x10\0\0\0\1a", 13));

  for (const uint32_t format : {384, 292}) {
    // Sets the global for one turn of the loop; the restorer then puts it back. Under 292 the same
    // bytes yield the flags but no formula.
    const KRN_ValueRestorer loading(KRN_LoadingFormatVersion, format);
    stream.SetPosition(0);
    const auto field = KRN_ReadFieldFromStream(stream);
    EXPECT_EQ(field->GetFlags(), Method | Nullable);
    EXPECT_EQ(field->GetMethodText().value_or("none"), format == 384 ? "a" : "none");
  }
  for (const auto& [name, type] :
       {std::pair(std::string("x"), Type::Sound), std::pair(std::string(256, 'x'), Type::Long)}) {
    // The first case is refused for its type alone, the second for its name of 256 characters,
    // since Long can be built.
    stream.SetPosition(0);
    stream.WriteString(name);
    stream.WriteValue<Type>(type);
    stream.WriteValue<uint16_t>(0);
    stream.SetPosition(0);
    EXPECT_ERROR(KRN_Error::CantReadDomain, KRN_ReadFieldFromStream(stream));
  }
}

TEST(FieldFiles, LieWhereTheKindOfTheTableSays) {
  using enum KRN_FileKind;
  // Each row gives the kind of a table and the kinds its fields' files must then have. A system
  // table keeps blobs and references under one kind, told apart by the field's ordinal.
  const struct {
    KRN_FileKind values, nulls, store, references;
  } kCases[] = {{Data, NullMap, BLOB, VarCharReference},
                {SystemData, NullMap, SystemStore, SystemStore},
                {TemporaryData, TemporaryNullMap, TemporaryBLOB, TemporaryVarCharReference}};
  for (const auto& kinds : kCases) {
    TestTable table({.kind = kinds.values});
    TestDataBase& database = table.GetDataBase();
    KRN_DataFile* volume = kinds.values == Data         ? database.GetDataVolume()
                           : kinds.values == SystemData ? database.GetDescriptionVolume()
                                                        : database.GetIndexVolume(true);
    table.Add<BF_LONG>("n", Nullable);
    table.Add(KRN_CreateField("b", Type::BLOB));
    table.Add(KRN_CreateField("v", Type::VarChar));
    const auto exists = [&](KRN_DataFile* where, KRN_FileKind kind, uint16_t ordinal) {
      return KRN_EmbededFile(*where, {table->GetFileID().number, kind, ordinal}).Exists();
    };
    EXPECT_TRUE(exists(volume, kinds.values, 1));
    EXPECT_TRUE(exists(volume, kinds.nulls, 1));
    // Only the blobs of a Data table lie in a volume of their own.
    EXPECT_TRUE(exists(kinds.values == Data ? database.GetBLOBVolume() : volume, kinds.store, 2));
    EXPECT_TRUE(exists(volume, kinds.references, 3));
  }
}

TEST(FieldFiles, AFieldAddedToRecordsReadsZeroAndIsDiagnosed) {
  TestTable table;
  AddValues(table, table.Add<BF_LONG>("first"), {1, 2, 3, 4, 5});
  auto& late = table.Add<BF_LONG>("late", Nullable);
  table->LastRecord();
  // The five records were there before the column, and they read as zero and not as null although
  // the column is nullable.
  EXPECT_EQ(late.GetValueAsString(), "0");
  EXPECT_EQ(late.GetDescription().nullMap->GetLength(), 1U);

  // Sixteen bytes hold four Long values of four bytes, one short of the five records.
  late.GetDescription().valueFile->SetLength(16);
  std::string report;
  EXPECT_FALSE(late.Diagnose(report, /*verbose=*/false));
  EXPECT_EQ(report, "");
  EXPECT_EQ(table.Diagnose(),
            "-----> Field: \"late\" of type Long\nProblems found!\n\n"
            "(!) Table has 5 physical records but field has 4\n\n\n");

  table->DeleteAllRecords();
  EXPECT_TRUE(late.Diagnose(report, /*verbose=*/true));
  EXPECT_EQ(report, "-----> Field: \"late\" of type Long\nAll right.\n\n");
  late.GetDescription().valueFile->SetLength(3);
  EXPECT_THAT(table.Diagnose(), testing::HasSubstr("Table is empty but size of field file is 3\n"));
}

TEST(FieldFiles, RenumberingMovesAnIndexWithoutAFileAndRefusesATakenNumber) {
  TestTable table;
  auto& first = table.Add<BF_LONG>("first", Nullable);
  auto& second = table.Add<BF_LONG>("second", Indexed | Nullable);
  AddValues(table, second, {7});

  // Only the null map's identifier is still taken, so the value file has to move back.
  first.GetDescription().valueFile->Delete();
  EXPECT_ERROR(KRN_Error::FieldError, second.RenumberFiles(1));
  EXPECT_EQ(second.GetDescription().valueFile->GetID().ordinal, 2);

  // With the index dropped there is no index file to move. Deleting the first field gives this one
  // number 1, and the search has to work under that number.
  second.DropIndex();
  table.Delete(first);
  EXPECT_EQ(second.GetIndex()->GetID().ordinal, 1);
  EXPECT_THAT(FindEqual(second, "7"), ElementsAre(1));
}

TEST(FieldFlags, FollowTheRulesOfTheClass) {
  // Unique brings Indexed and WasUnique with it. Boolean gets only the index out of this, and a
  // BLOB nothing.
  const KRN_FieldFlags asked = Unique | Nullable;
  const std::pair<Type, KRN_FieldFlags> kCases[] = {
      {Type::Long, Stored | Indexed | Unique | WasUnique | Nullable},
      {Type::Boolean, Stored | Indexed},
      {Type::BLOB, Stored},
      {Type::FixedBinary, Stored | Indexed | Unique | WasUnique | Nullable}};
  for (const auto& [type, flags] : kCases) {
    const auto field = KRN_CreateField("f", type);
    field->SetFlags(asked, /*store=*/true);
    EXPECT_EQ(field->GetFlags(), flags) << KRN_GetTypeName(type);
  }

  BF_STRING text("s", 10, Unique);
  text.SetFlags(IndexByWords, /*store=*/false);
  // Asking for words took Unique away but left WasUnique. While words are indexed, asking for
  // Unique again has no effect.
  text.SetFlags(Unique, /*store=*/false);
  EXPECT_EQ(text.GetFlags(), Stored | Indexed | WasUnique | IndexByWords);
}

TEST(FieldFlags, UniqueOverDuplicatesChangesNothing) {
  TestTable table;
  auto& field = table.Add<BF_LONG>("n");
  AddValues(table, field, {1, 2, 1});
  field.SetFlags(Indexed, /*store=*/true);

  // Records 1 and 3 share a value, so the whole call fails, and the Nullable asked for with it
  // must not leave a null map behind.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, field.SetFlags(Unique | Nullable, /*store=*/true));
  EXPECT_EQ(field.GetFlags(), Stored | Indexed);
  EXPECT_EQ(field.GetDescription().nullMap, nullptr);
  EXPECT_EQ(table.GetProperty(field, KRN_SchemaKind::FieldUnique), "0");
  EXPECT_THAT(FindEqual(field, "1"), ElementsAre(1, 3));
}

TEST(FieldFlags, NullableComesAndGoesWithItsMapAndKeys) {
  TestTable table;
  auto& field = table.Add<BF_LONG>("n");
  // Not yet nullable, so the blank of record 2 is stored as zero and stays one when the flag
  // comes. Only record 3 is null.
  AddValues(table, field, {0, std::nullopt});
  field.SetFlags(Nullable, /*store=*/true);
  AddValues(table, field, {std::nullopt});

  table.Reopen();
  KRN_BaseField& loaded = table.Get("n");
  EXPECT_THAT(RecordsOf(*loaded.FindNulls()), ElementsAre(3));
  EXPECT_THAT(RecordsOf(*loaded.FindNotNulls()), ElementsAre(1, 2));
  EXPECT_THAT(FindEqual(loaded, "0"), ElementsAre(1, 2));

  loaded.ClearFlags(Nullable, /*store=*/true);
  // The former null now counts as zero and needs a key that the index did not have.
  EXPECT_THAT(FindEqual(loaded, "0"), ElementsAre(1, 2, 3));
  EXPECT_EQ(table.GetProperty(loaded, KRN_SchemaKind::FieldNullable), "0");
}

TEST(FieldFlags, FormerNullsGetKeysInEveryIndexThatSeesThem) {
  TestTable table;
  auto& field = table.Add<BF_LONG>("n", Unique | Nullable);
  KRN_BaseField& method = table.Add(MakeTwiceMethod("m", "n", Nullable));
  // Two nulls do not clash in the unique index, as a null gets no key. The method is null where n
  // is, so zero finds nothing in it.
  AddValues(table, field, {1, std::nullopt, std::nullopt});
  EXPECT_THAT(FindEqual(method, "0"), ElementsAre());

  // Both flags go at once: the two nulls become two zeros, which Unique would refuse.
  field.ClearFlags(Unique | Nullable, /*store=*/true);
  EXPECT_THAT(FindEqual(field, "0"), ElementsAre(2, 3));
  EXPECT_THAT(FindEqual(method, "0"), ElementsAre(2, 3));
}

TEST(FieldFlags, AnIndexFileThatTheSchemaDoesNotKnowIsNotTrusted) {
  TestTable table;
  AddValues(table, table.Add<BF_LONG>("n"), {1});
  // Without store the schema never hears of the index, so after the reopen the update does not
  // maintain its file. A search that took the old file would find 1 and miss 7.
  table.Get("n").SetFlags(Indexed, /*store=*/false);
  table.Reopen();
  table->FirstRecord();
  table.Get<BF_LONG>("n").SetValue(7);
  table->UpdateRecord();
  EXPECT_THAT(FindEqual(table.Get("n"), "7"), ElementsAre(1));
}

// The room of a value changes where it lies at the inline size; its bytes must follow it there.
TEST(FieldValues, TheRoomKeepsItsBytesThroughCopiesAndMovesAroundTheInlineSize) {
  constexpr size_t kLimit = KRN_ValueBytes::kInlineSize;
  // Steps of 7 make neighbouring bytes differ, so lost or shifted bytes show: seed 3 gives 3, 10,
  // 17.
  const auto pattern = [](size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
    return bytes;
  };
  const auto bytesOf = [](const KRN_ValueBytes& room) {
    return std::vector<uint8_t>(room.begin(), room.end());
  };
  // The sizes fall below, at and just past the inline limit, and each is assigned over rooms of
  // other sizes, so a room passes from one kind of storage to the other both ways.
  for (const size_t size : {size_t{0}, size_t{1}, kLimit, kLimit + 1, size_t{40}}) {
    for (const size_t otherSize : {size_t{1}, kLimit, kLimit + 1, size_t{40}}) {
      SCOPED_TRACE(testing::Message() << size << " over " << otherSize);
      const std::vector<uint8_t> expected = pattern(size, 3);
      const KRN_ValueBytes original(ByteSpan{expected});

      KRN_ValueBytes copied(original);
      EXPECT_EQ(bytesOf(copied), expected);
      if (size > 0) copied[0] ^= 0xFF;  // leaves the original alone
      EXPECT_EQ(bytesOf(original), expected);

      KRN_ValueBytes assigned(ByteSpan{pattern(otherSize, 9)});
      assigned = original;
      EXPECT_EQ(bytesOf(assigned), expected);

      KRN_ValueBytes source(original);
      KRN_ValueBytes moved(std::move(source));
      EXPECT_EQ(bytesOf(moved), expected);
      EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move)

      KRN_ValueBytes target(ByteSpan{pattern(otherSize, 5)});
      target = std::move(moved);
      EXPECT_EQ(bytesOf(target), expected);
      // The reference makes this a self-assignment, which must not free the bytes before copying
      // them.
      const KRN_ValueBytes& alias = target;
      target = alias;
      EXPECT_EQ(bytesOf(target), expected);

      std::swap(target, assigned);
      EXPECT_EQ(bytesOf(assigned), expected);
      target.Reset(otherSize);
      EXPECT_EQ(bytesOf(target), std::vector<uint8_t>(otherSize));
      const std::vector<uint8_t> text = pattern(otherSize, 1);
      EXPECT_EQ(bytesOf(KRN_ValueBytes(text.begin(), text.end())), text);
    }
  }
}

TEST(FieldValues, AFieldCanTakeTheValueOfAMethodThatReadsIt) {
  for (const Type type : {Type::String, Type::Text, Type::VarBinary}) {
    TestTable table;
    KRN_BaseField& field = table.Add(KRN_CreateField("f", type));
    auto twice = std::make_unique<BF_TEXT>("m");
    MakeStubMethod(*twice, "f");
    KRN_BaseField& method = table.Add(std::move(twice));
    const bool binary = type == Type::VarBinary;  // which the formula reads in hexadecimal
    binary ? field.SetValueFromString("AB") : field.SetString("AB");

    BF_STRING expected("expected");
    // Taken before the field changes, since the method reads the field and gives something else
    // afterwards.
    expected.SetFromField(method);
    field.SetFromField(method);
    BF_STRING found("found");
    found.SetFromField(field);
    EXPECT_THAT(expected.GetText(), testing::StartsWith("AB"));
    EXPECT_EQ(found.GetText(), expected.GetText());
  }
}

TEST(FieldValues, AFailedAssignmentLeavesNoBlankForTheNextUpdate) {
  TestTable table;
  auto& text = table.Add<BF_TEXT>("text");
  auto& name = table.Add<BF_STRING>("name");
  text.SetString("damaged");
  name.SetString("kept");
  table->AddRecord();
  // Cutting the store to nothing makes the text unreadable, so the assignment below throws. The
  // update after it must leave name as it was stored and not write a blank.
  text.GetStore()->SetLength(0);

  EXPECT_THROW(name.SetFromField(text), xKRN_Exception);
  table->UpdateRecord();
  name.ReadRecord(1);
  EXPECT_EQ(name.GetText(), "kept");
}

TEST(FieldValues, TheOldValueIsTheStoredOne) {
  TestTable table;
  auto& field = table.Add<BF_LONG>("n", Nullable);
  AddValues(table, field, {std::nullopt, 5});

  // The table stands on record 2, whose stored value is 5 too, so nothing has changed.
  field.SetValue(5);
  field.LoadOldValue();
  EXPECT_FALSE(field.IsChanged());

  table->FirstRecord();
  // Record 1 holds null, and a zero is not the same as null.
  field.SetValue(0);
  field.LoadOldValue();
  EXPECT_TRUE(field.IsChanged());
  field.SwapToOldValue();
  EXPECT_TRUE(field.IsNull());
  field.SwapToNewValue();
  field.SwapToNewValue();
  EXPECT_EQ(field.GetValueAsString(), "0");
  EXPECT_TRUE(field.GetChangedFlag());
}

TEST(FieldValues, WalksLeaveAPendingValueAlone) {
  TestTable table;
  auto& field = table.Add<BF_LONG>("n");
  KRN_BaseField& twice = table.Add(MakeTwiceMethod("twice", "n"));
  AddValues(table, field, {1, 2, 3});
  table->GoToRecord(2);
  field.SetValue(50);
  {
    // Puts the pending 50 back when the scope ends, after ReadRecord has overwritten it with
    // record 3.
    const KRN_SavedValue saved(field);
    field.ReadRecord(3);
  }
  KRN_ColumnReader reader(twice);
  // Entry 1 of the batch is record 2, whose stored 2 gives 4. The pending 50 would give 100.
  EXPECT_EQ(reader.ReadBatch(std::vector<RecID>{1, 2}).Get<int32_t>(1), 4);
  EXPECT_THAT(FindEqual(twice, "4"), ElementsAre(2));

  EXPECT_EQ(field.GetCurrentRecord(), 2U);
  EXPECT_TRUE(field.GetChangedFlag());
  EXPECT_EQ(twice.GetValueAsString(), "100");
}

// Each class makes its mirrors itself: a mirror is of the source's class, has its settings, stands
// on its column, and leaves that as it was.
TEST(FieldMirrors, AreOfEveryClassWithTheSourcesSettings) {
  TestTable table;
  std::vector<KRN_BaseField*> fields{&table.Add<BF_TablePTR>("pointer", &*table)};
  for (int code = 0; code < 256; ++code) {
    std::unique_ptr<KRN_BaseField> field =
        KRN_CreateField("f" + std::to_string(code), Type{static_cast<uint8_t>(code)});
    if (field) fields.push_back(&table.Add(std::move(field)));
  }
  for (KRN_BaseField* field : fields) {
    if (auto* string = dynamic_cast<BF_STRING*>(field)) string->SetMaxLength(7, true);
    if (auto* blob = dynamic_cast<BF_BLOB*>(field)) blob->SetSegmentSize(512, true);
    if (auto* string = dynamic_cast<BF_STRING*>(field)) string->SetLanguageByName("German", true);
    if (auto* text = dynamic_cast<BF_TEXT*>(field)) text->SetLanguageByName("German", true);
  }
  table.Get("f21").SetFlags(Compressed, true);
  for (KRN_BaseField* field : fields) field->SetString("1");
  table->AddRecord();

  for (KRN_BaseField* field : fields) {
    SCOPED_TRACE(field->GetName());
    const KRN_FieldDescription& column = field->GetDescription();
    // Kept as a plain pointer to see that cloning does not replace the column's compressor.
    const KRN_Compressor* compressor = column.compressor.get();
    const std::unique_ptr<KRN_BaseField> mirror = KRN_CloneField(*field);
    const std::unique_ptr<KRN_BaseField> blank = KRN_CreateField("", field->GetType());
    EXPECT_EQ(typeid(*mirror), typeid(*field));
    EXPECT_TRUE(mirror->SharesColumnWith(*field));
    EXPECT_EQ(&mirror->GetSource(), field);
    EXPECT_EQ(mirror->GetName(), field->GetName());
    EXPECT_EQ(mirror->GetTable(), &*table);
    EXPECT_EQ(mirror->GetOwner(), &table.GetOwner());
    EXPECT_EQ(mirror->GetCurrentRecord(), 1U);
    EXPECT_EQ(mirror->GetMaxLength(), field->GetMaxLength());
    EXPECT_EQ(mirror->GetValueSize(), field->GetValueSize());
    EXPECT_EQ(mirror->GetLanguage(), field->GetLanguage());
    // A mirror starts out null just where a new field of its type does. If the factory cannot
    // build the type from its code, the mirror has to be null.
    EXPECT_EQ(mirror->GetFieldValue().null, !blank || blank->GetFieldValue().null);
    if (auto* pointer = dynamic_cast<BF_TablePTR*>(mirror.get())) {
      EXPECT_EQ(pointer->GetTargetTable(), &*table);
    }
    if (auto* blob = dynamic_cast<BF_BLOB*>(mirror.get())) {
      EXPECT_EQ(blob->GetSegmentSize(), 512U);
    }
    EXPECT_EQ(column.compressor.get(), compressor);
    EXPECT_EQ(column.fields, (std::vector{field, mirror.get()}));

    mirror->ReadRecord(1);
    field->ReadRecord(1);
    EXPECT_EQ(mirror->GetValueAsString(), field->GetValueAsString());
  }
  // Each mirror died at the end of its turn and must have taken itself off the column's list.
  for (KRN_BaseField* field : fields)
    EXPECT_THAT(field->GetDescription().fields, ElementsAre(field));
  EXPECT_EQ(table.Diagnose(), "");
}

TEST(FieldMirrors, ShareTheColumnWhereverTheyStand) {
  TestTable table;
  // Moves n to number 2 here, while its mirror comes first in the child. The index and null map
  // below must use 2.
  table.Add<BF_LONG>("only the parent lists this");
  auto& field = table.Add<BF_LONG>("n");
  table.Add(MakeTwiceMethod("twice", "n"));
  AddValues(table, field, {1, 2});

  StubOwner childOwner;
  {
    KRN_Table child(table.GetDataBase(), table->GetFileID(), &childOwner);
    childOwner.table = &child;
    KRN_BaseField& mirror = child.AddField(KRN_CloneField(field));
    KRN_BaseField& twice = child.AddField(KRN_CloneField(table.Get("twice")));
    child.Open();
    mirror.SetFlags(Nullable, /*store=*/true);
    EXPECT_THAT(FindEqual(mirror, "2"), ElementsAre(2));
    EXPECT_EQ(field.GetIndex()->GetID().ordinal, 2);
    EXPECT_EQ(field.GetDescription().nullMap->GetID().ordinal, 2);

    child.FirstRecord();
    mirror.SetString("8");
    // The child's method reads the child's mirror, not the parent's field.
    EXPECT_EQ(twice.GetValueAsString(), "16");
  }
  // The child is gone, so the index has to refer to the parent's field and not to the mirror that
  // the search went through.
  EXPECT_EQ(&field.GetIndex()->GetField(), &field);
  EXPECT_TRUE(table->FirstRecord());
  EXPECT_EQ(field.GetValue(), 1);
}

TEST(MethodField, FollowsItsFormulaThroughChangesAndReopens) {
  TestTable table;
  // It stands before the field that it reads, which an add has not written yet when its turn comes.
  KRN_BaseField& method = table.Add(MakeTwiceMethod("m", "b", Nullable));
  // The formula names a field that does not exist yet, so compiling fails and the value is null.
  // It has to be compiled again once b is there.
  EXPECT_ERROR(KRN_Error::SqlFieldNotFound, method.CompileMethod());
  EXPECT_EQ(method.GetValueAsString(), std::nullopt);

  table.Add<BF_LONG>("a");
  auto& b = table.Add<BF_LONG>("b", Nullable);
  method.CompileMethod();
  AddValues(table, b, {3, std::nullopt});
  EXPECT_THAT(RecordsOf(*method.FindNulls()), ElementsAre(2));
  EXPECT_THAT(FindEqual(method, "6"), ElementsAre(1));

  method.SetMethod("a", /*store=*/true, /*compile=*/true);
  // The new formula reads a, which is zero in both records, so the key 6 and the null of the old
  // one must be gone.
  EXPECT_THAT(FindEqual(method, "0"), ElementsAre(1, 2));
  EXPECT_THAT(RecordsOf(*method.FindNulls()), ElementsAre());
  method.SetMethod("A", /*store=*/true, /*compile=*/true);
  b.SetMethod("a", /*store=*/true, /*compile=*/true);

  table.Reopen();
  EXPECT_EQ(table.Get("m").GetMethodText(), "A");
  // The method was added with Nullable alone; Indexed came later and has to survive the reopen
  // too.
  EXPECT_EQ(table.Get("m").GetFlags(), Method | Nullable | Indexed);
  // After the reopen b is still a stored field, whatever SetMethod was asked above.
  EXPECT_FALSE(table.Get("b").IsMethod());
  table->LastRecord();
  EXPECT_EQ(table.Get("m").GetValueAsString(), "0");
}

}  // namespace
}  // namespace korrindel
