/*
 * Changes the type or length of a column that already holds records, and checks what becomes of
 * its values, nulls, key, index and flags. Most tests run on a Column, which fills an encrypted
 * table from one Change and later compares each remaining record with the cell that the Change
 * computes from its number. Convert may fail on the way, through a failing write or values that
 * would no longer be unique, and the column must then be as before.
 */
#include <gmock/gmock.h>

#include <functional>
#include <map>

#include "fields/field_factory.h"
#include "fields/text/string_field.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/hex.h"
#include "tests/fields/column_model.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

constexpr std::string_view kMarker = "MARKER";

struct Shape {
  KRN_FieldType type;
  uint16_t length = 0;  // 0 for the type's default
  KRN_FieldFlags flags = KRN_FieldFlags::None;
};

std::unique_ptr<KRN_BaseField> MakeField(const Shape& shape) {
  auto field = KRN_CreateField("column", shape.type);
  // Only types derived from BF_STRING may give a length; for another type the cast throws.
  if (shape.length != 0) dynamic_cast<BF_STRING&>(*field).SetMaxLength(shape.length, false);
  field->SetFlags(shape.flags, /*store=*/false);
  return field;
}

// The cell of record n, before or after the change.
using CellOf = std::function<std::string(RecID)>;

// The byte 0xE9 is outside ASCII, so a conversion that alters such bytes shows up. Record 12 gives
// MARKER, 0xE9 and "12", nine bytes in all.
std::string Marked(RecID n) { return std::string(kMarker) + "\xE9" + std::to_string(n); }
std::string Decimal(RecID n) { return std::to_string(n * 100); }
// What is left of Decimal in a single byte: record 3 has 300, which becomes 44.
std::string LowByte(RecID n) { return std::to_string(n * 100 % 256); }
std::string Odd(RecID n) { return std::to_string(n % 2); }
// The zero byte in the middle shows whether binary data is kept past it.
std::string Data(RecID n) { return std::string(kMarker) + '\0' + std::to_string(n); }
CellOf Cut(const CellOf& cell, size_t length) {
  // The function is captured by copy, so the result may outlive the one passed in.
  return [=](RecID n) { return cell(n).substr(0, length); };
}
// Goes around Cut, not inside it: lengths count bytes, and Hex(Cut(Data, 8)) gives 16 digits for 8
// bytes.
CellOf Hex(const CellOf& cell) {
  return [=](RecID n) { return KRN_HexDump(AsBytes(cell(n))); };
}

// One conversion: the column to start from, the column to reach, and the cell of each record on
// both sides. Column keeps a reference to it, so it has to live at least as long.
struct Change {
  Shape from;
  CellOf before;
  Shape to;
  CellOf after;
  // What a null turns into. Only Boolean differs from null here, since it cannot be null and reads
  // "0".
  Cell nullBecomes = std::nullopt;
};

const Change kChanges[] = {
    {{Long}, Decimal, {Double}, Decimal},
    {{Long}, Decimal, {Byte}, LowByte},
    {{Long}, Decimal, {String, 3}, Cut(Decimal, 3)},
    {{Medium}, Decimal, {VarChar}, Decimal},
    {{Long}, Decimal, {Text}, Decimal},
    {{Short}, Odd, {Boolean}, Odd, "0"},
    {{Boolean}, Odd, {VarChar}, Odd},
    {{String}, Decimal, {LLong}, Decimal},
    {{VarChar}, Decimal, {UMedium}, Decimal},
    {{String}, Marked, {String, 8}, Cut(Marked, 8)},
    {{String}, Marked, {VarChar}, Marked},
    {{String}, Marked, {FixedBinary}, Hex(Marked)},
    {{VarChar}, Marked, {VarChar, 2000}, Marked},
    {{VarChar}, Marked, {Text}, Marked},
    {{VarChar}, Marked, {BLOB}, Hex(Marked)},
    {{Text}, Marked, {VarChar}, Marked},
    {{Text, 0, KRN_FieldFlags::Compressed}, Marked, {String}, Marked},
    {{Text, 0, KRN_FieldFlags::Compressed}, Marked, {BLOB}, Hex(Marked)},
    {{FixedBinary}, Hex(Data), {FixedBinary, 8}, Hex(Cut(Data, 8))},
    {{FixedBinary}, Hex(Data), {VarBinary}, Hex(Data)},
    {{VarBinary}, Hex(Data), {VarBinary, 8}, Hex(Cut(Data, 8))},
    {{VarBinary}, Hex(Data), {BLOB}, Hex(Data)},
};

// Whose key the column is under.
enum class KeyOwner { Field, Table };

// An encrypted column. Every fourth record is null, and every seventh deleted.
class Column {
 public:
  Column(const Change& change, KRN_ByteOrder order, RecID count, KeyOwner owner = KeyOwner::Field)
      : mTable({.order = order}), mChange(change), mKeyOwner(owner) {
    KRN_BaseField& field = mTable.Add(MakeField(change.from));
    field.SetFlags(KRN_FieldFlags::Nullable, /*store=*/true);
    if (owner == KeyOwner::Field) {
      field.ChangeEncryption(nullptr, MakeKey("key"));
    } else {
      mTable.ChangeKey("key");
    }
    for (RecID record = 1; record <= count; ++record) {
      // A Boolean column cannot be null, so its fourth records get ordinary cells.
      const bool null = record % 4 == 0 && field.IsNullable();
      SetCell(field, null ? Cell() : change.before(record));
      // Records that are to be deleted get no entry, and ExpectCells goes by the entries.
      if (record % 7 != 0) mIsNull[record] = null;
      mTable->AddRecord();
    }
    // Deletes only after everything is added, because a new record would take a freed number and
    // the cells would no longer match theirs. The loop ends at the first multiple of 7 past the
    // last record: with 60 records it deletes 7 to 56.
    for (RecID record = 7; mTable->GoToRecord(record); record += 7) mTable->DeleteRecord();
  }

  TestTable& GetTable() { return mTable; }
  // Looked up by name on each call, as a conversion or reopening may put another field object in
  // the column's place.
  KRN_BaseField& GetField() { return mTable.Get("column"); }

  // Opens the database again without the column's key, which neither owner then gives.
  void ReopenWithoutKey() { mTable.Reopen(/*giveTableKey=*/mKeyOwner != KeyOwner::Table); }

  void Convert() {
    // Another type needs a new field that takes over the values, while a new length is set on the
    // existing field.
    if (mChange.from.type != mChange.to.type) {
      mTable.Convert(GetField(), MakeField(mChange.to));
    } else {
      mTable.Get<BF_STRING>("column").SetMaxLength(mChange.to.length, /*store=*/true);
    }
  }

  void ExpectCells(const CellOf& cell, const Cell& null) {
    EXPECT_EQ(mTable.Diagnose(), "");
    for (const auto& [record, isNull] : mIsNull) {
      ASSERT_TRUE(mTable->GoToRecord(record));
      ASSERT_EQ(GetCell(GetField()), isNull ? null : cell(record)) << "record " << record;
    }
  }

 private:
  TestTable mTable;
  const Change& mChange;
  const KeyOwner mKeyOwner;
  std::map<RecID, bool> mIsNull;
};

std::string Describe(const Change& change) {
  return std::string(KRN_GetTypeName(change.from.type)) + " to " +
         std::string(KRN_GetTypeName(change.to.type));
}

class Conversion : public testing::TestWithParam<KRN_ByteOrder> {};

TEST_P(Conversion, KeepsValuesNullsAndTheKey) {
  for (const KeyOwner owner : {KeyOwner::Field, KeyOwner::Table}) {
    for (const Change& change : kChanges) {
      SCOPED_TRACE(Describe(change) + (owner == KeyOwner::Table ? " under the table's key" : ""));
      Column column(change, GetParam(), 60, owner);
      column.Convert();
      column.ExpectCells(change.after, change.nullBecomes);

      column.ReopenWithoutKey();
      // Marked and Data put kMarker into the values byte for byte, so finding it would mean that a
      // conversion had left readable data behind.
      EXPECT_FALSE(column.GetTable().GetDataBase().FilesContain(kMarker));
      EXPECT_ERROR(KRN_Error::WrongEncryptionKey,
                   column.GetField().SetEncryption(MakeKey("wrong")));
      // A conversion must refuse a source whose key has not been given, just as SetEncryption
      // refuses a wrong one.
      EXPECT_ERROR(KRN_Error::WrongEncryptionKey,
                   MakeField({Long})->ConvertFrom(column.GetField(), true));
      // The refused attempts must leave the column able to take the right key and show every
      // value.
      column.GetField().SetEncryption(MakeKey("key"));
      column.ExpectCells(change.after, change.nullBecomes);
    }
  }
}

TEST_P(Conversion, AFailedWriteLeavesTheOldColumn) {
  for (const Change& change : kChanges) {
    SCOPED_TRACE(Describe(change));
    Column column(change, GetParam(), 20);
    TestDataBase& database = column.GetTable().GetDataBase();
    for (const uint64_t failingWrite : {1, 2}) {
      // Writes out what is still pending, so that the count of the failing write starts with the
      // conversion itself.
      database.Flush();
      FileFaults faults;
      faults.FailOnce(FileFaults::Operation::Write, failingWrite);
      EXPECT_ERROR(KRN_Error::SystemDiskFull, column.Convert());
      column.ExpectCells(change.before, std::nullopt);
      // The failed change must also clear away its copy of the column.
      EXPECT_FALSE(KRN_EmbededFile(*database.GetDataVolume(), {1, KRN_FileKind::Copy, 1}).Exists());
    }
    // The same column converts once the writes succeed, so the two failures left nothing in the
    // way.
    column.Convert();
    column.ExpectCells(change.after, change.nullBecomes);
  }
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, Conversion, testing::ValuesIn(kBothByteOrders));

TEST(LengthChange, ReachesMirrorsAndTheIndex) {
  // Seven bytes are MARKER and 0xE9 without the number, so all three records end up with the same
  // value.
  const Change change{{String}, Marked, {String, 7}, Cut(Marked, 7)};
  Column column(change, KRN_ByteOrder::Native, 3);
  // Cloned before the change, so it finds the new values only if the change reaches the clone and
  // the index it searches.
  const auto mirror = KRN_CloneField(column.GetField());
  const auto count = [&] {
    return mirror->FindRangeByText(KRN_TextBounds::Exactly(change.after(1)))->GetCount();
  };
  EXPECT_EQ(count(), 0U);
  column.Convert();
  EXPECT_EQ(count(), 3U);
  mirror->ReadRecord(2);
  EXPECT_EQ(mirror->GetValueAsString(), change.after(2));
}

TEST(TypeChange, ReadsDatesInTheFormatOfTheDataBase) {
  // Works for one digit only: record 3 gives "03.12.2003". Record 4 is null and has to stay so.
  const CellOf date = [](RecID n) { return "0" + std::to_string(n) + ".12.2003"; };
  const Change change{{String}, date, {Date}, date};
  Column column(change, KRN_ByteOrder::Native, 5);
  // The format is set before the conversion, which needs it to read day, month and year in this
  // order. The dates then come back as the same texts.
  column.GetTable().GetDataBase().SetDateFormat(KRN_DateOrder::DayMonthYear);
  column.GetTable().GetDataBase().SetDateSeparator('.');
  column.Convert();
  column.ExpectCells(date, std::nullopt);
}

// Distinct values that a shorter length or another type makes equal cannot stay Unique: the change
// is refused, and leaves the column, its length and its flags as they were.
TEST(UniqueChange, IsRefusedWhenValuesWouldMeet) {
  struct Case {
    Shape from;
    std::vector<Cell> values;  // a value "-" is deleted
    Shape to;
    bool refused;
  };
  // Cut to 3, "abc1" and "abc2" are both "abc" and the change is refused, while "abd2" stays
  // distinct. "10x" and "10y" both read as 10, and 1.25 and 1.5 both become 1. A deleted record
  // does not count, and neither do several nulls, nor a null beside an empty text.
  const Case cases[] = {
      {{String}, {"abc1", "abc2", "q"}, {String, 3}, true},
      {{String}, {"abc1", "abd2", "q"}, {String, 3}, false},
      {{String}, {"abc1", "-", "abc2"}, {String, 3}, true},
      {{String}, {"abc1", "abc2-"}, {String, 3}, false},
      {{String}, {std::nullopt, std::nullopt, "", "abc"}, {String, 3}, false},
      {{String}, {"10x", "10y"}, {Long}, true},
      {{String}, {"10x", "11y"}, {Long}, false},
      {{Double}, {"1.25", "1.5"}, {Long}, true},
      {{String}, {"abc1", "abc2"}, {VarChar}, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::string(KRN_GetTypeName(each.from.type)) + " to " +
                 std::string(KRN_GetTypeName(each.to.type)) + ", " +
                 each.values.back().value_or("NULL"));
    TestTable table;
    KRN_BaseField& field = table.Add(MakeField(each.from));
    field.SetFlags(KRN_FieldFlags::Nullable | KRN_FieldFlags::Unique, /*store=*/true);
    std::vector<Cell> stored;
    for (const Cell& value : each.values) {
      const bool deleted = value && value->ends_with('-');
      SetCell(field, deleted ? value->substr(0, value->size() - 1) : value);
      table->AddRecord();
      // The next value takes the freed number, so the records stay in the order of the stored
      // list.
      if (deleted) table->DeleteRecord();
      if (!deleted) stored.push_back(value);
    }
    // Returns the field as it is after the change, since a conversion replaces the one added
    // above.
    const auto change = [&]() -> KRN_BaseField& {
      if (each.from.type != each.to.type) return table.Convert(field, MakeField(each.to));
      table.Get<BF_STRING>("column").SetMaxLength(each.to.length, /*store=*/true);
      return table.Get("column");
    };
    if (!each.refused) {
      KRN_BaseField& changed = change();
      EXPECT_TRUE(changed.IsUnique());
      EXPECT_EQ(table.Diagnose(), "");
      continue;
    }
    EXPECT_ERROR(KRN_Error::FieldIsUnique, change());
    // The first pass looks at the open table, the second at what a reopened one reads from its
    // files.
    for (int reopen = 0; reopen < 2; ++reopen) {
      KRN_BaseField& column = table.Get("column");
      EXPECT_EQ(column.GetType(), each.from.type);
      // A fresh field of the old shape gives the size to expect, so a length that stayed shortened
      // would show.
      EXPECT_EQ(column.GetValueSize(), MakeField(each.from)->GetValueSize());
      EXPECT_TRUE(column.IsUnique());
      EXPECT_EQ(table.GetProperty(column, KRN_SchemaKind::FieldUnique), "1");
      std::vector<Cell> cells;
      table->GetAllRecords()->ForEach([&](RecID record) {
        column.ReadRecord(record);
        cells.push_back(GetCell(column));
      });
      EXPECT_EQ(cells, stored);
      EXPECT_EQ(table.Diagnose(), "");
      table.Reopen();
    }
  }
}

}  // namespace
}  // namespace korrindel
