/*
 * Fills a database with random values of many field types, dumps it as XML, loads the dump into a
 * copy and compares the two. Fill writes the records, deletes the odd ones and returns the rows as
 * the load should number them, so the comparison also covers renumbered pointers. Scalars are
 * written and read as raw bytes by AddBytes and ReadBytes, which keeps text conversion out of the
 * comparison, and DescribeSchema turns each schema into text. The seed of a test picks the storage
 * mode, the separators and all random values, and each check runs on the fresh copy and again
 * after reopening it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>

#include "engine/link/object_ptr.h"
#include "fields/blob/blob_field.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/language.h"
#include "tests/dump/dump_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using enum KRN_FieldFlags;

// Pointers name even records up to this count, so it must be even itself.
constexpr uint32_t kRecordCount = 40;
// Equal to the number of byte values other than 0, so a string with each of them once fills a
// field exactly.
constexpr uint32_t kWidth = 255;

std::string BytesFromTo(int first, int last) {
  std::string bytes;
  // The counter is an int because a single byte could not pass 255 and the loop would not end.
  for (int byte = first; byte <= last; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

// Counts as scalar whatever is not a blob, a string or a binary, so pointers, dates and times are
// included.
bool IsScalar(KRN_FieldType type) {
  return !KRN_IsBlobKind(type) && !KRN_IsStringKind(type) && !KRN_IsBinaryKind(type);
}

// Here the cell of a number, date or time is its bytes, so that no text stands between the two.
Rows ReadBytes(ENG_BaseObject& table) {
  Rows rows;
  for (bool more = table.FirstRecord(); more; more = table.NextRecord()) {
    Row& row = rows.emplace_back();
    // Methods are left out, since their values are computed and AddBytes cannot write them.
    for (KRN_BaseField* field : table.GetFields(ENG_FieldKind::Stored)) {
      const bool raw = IsScalar(field->GetType()) && !field->IsNull();
      row.push_back(raw ? std::string(AsText(field->GetValueBytes())) : GetCell(*field));
    }
  }
  return rows;
}

// The counterpart of ReadBytes: the row needs a cell for each stored field, in the same order.
void AddBytes(ENG_BaseObject& table, const Row& row) {
  table.SetBlank();
  for (size_t i = 0; KRN_BaseField * field : table.GetFields(ENG_FieldKind::Stored)) {
    const std::string& cell = row[i++];
    // A null has no bytes to set, so it goes the way of the text cells.
    if (!IsScalar(field->GetType()) || cell == kNull) {
      SetCell(*field, cell);
    } else {
      field->SetFieldValue({.bytes = {cell.begin(), cell.end()},
                            .length = static_cast<uint32_t>(cell.size()),
                            .null = false});
    }
  }
  table.AddRecord();
}

// Copies the bits unchanged, so a negative zero or a NaN survives. The size of T must be that of
// the field's value, so callers choose the type with care.
template <class T>
std::string BytesOf(T value) {
  const auto bytes = std::bit_cast<std::array<char, sizeof(T)>>(value);
  return {bytes.begin(), bytes.end()};
}

std::string DescribeSchema(const ENG_DataBase& database) {
  std::string text;
  for (const auto& table : database.GetUserBaseObjects()) {
    text.append(table->GetName()) += ":\n";
    for (const KRN_BaseField* field : table->GetFieldList()) {
      const auto* blob = dynamic_cast<const BF_BLOB*>(field);
      const auto* pointer = dynamic_cast<const F_ObjectPTR*>(field);
      // WasUnique is masked because a load can leave it behind. Blobs are described by their
      // segment size and other fields by their maximum length.
      text += testing::PrintToString(
          std::tuple(field->GetName(), field->GetType(), field->GetFlags() & ~WasUnique,
                     field->GetMethodText(), blob ? blob->GetSegmentSize() : field->GetMaxLength(),
                     field->GetLanguage() ? field->GetLanguage()->GetName() : ""));
      if (pointer) {
        // The target is given by name, since its address differs between the two databases.
        text.append(pointer->GetTarget()->GetName()) +=
            testing::PrintToString(pointer->GetDeletionControl());
      }
      text += '\n';
    }
  }
  return text;
}

// All random values come from one generator, so adding or reordering a draw changes everything
// after it for the same seed.
class RoundTrip : public testing::TestWithParam<uint32_t> {
 protected:
  // Gives 0 to limit - 1, and the limit must not be 0.
  uint32_t Below(uint32_t limit) { return mRandom() % limit; }
  std::string Bytes(size_t count) { return std::string(AsText(RandomBytes(mRandom, count))); }

  template <class Real>
  std::string MakeReal() {
    using Limits = std::numeric_limits<Real>;
    const Real special[] = {Limits::infinity(),
                            Limits::quiet_NaN(),
                            Limits::max(),
                            Limits::min(),
                            Limits::denorm_min(),
                            0,
                            16777216};
    // Random bits reach denormal and huge values that a random number in a range would hardly
    // give.
    const auto any = KRN_Load<Real>(AsBytes(Bytes(sizeof(Real))).data());
    // Random NaNs are replaced by a special value, so the only NaN in use is the quiet one. The
    // special value takes the sign of the random bits, which also yields negative zero and
    // negative infinity.
    if (Below(2) && !std::isnan(any)) return BytesOf(any);
    return BytesOf(std::copysign(special[Below(std::size(special))], any));
  }

  KRN_PackedDate MakeDate() {
    const int32_t years[] = {0, 7, 99, 1999, -44, 4000000};
    // One date in five is 0. The others may have month 0, day 0 or a day that the month lacks, and
    // years that are negative or very large.
    return Below(5) ? KRN_PackDate({years[Below(std::size(years))], Below(13), Below(32)}) : 0;
  }
  // Hours run up to 199, beyond a single day.
  KRN_PackedTime MakeTime() { return KRN_PackTime({Below(200), Below(60), Below(60)}); }

  std::string MakeCell(const KRN_BaseField& field) {
    const KRN_FieldType type = field.GetType();
    if ((field.IsNullable() || KRN_IsBlobKind(type)) && Below(4) == 0) return kNull;
    // Null was drawn above, so an empty blob is a case of its own here and the two must stay
    // distinct.
    if (KRN_IsBlobKind(type)) return Bytes(Below(4) == 0 ? 0 : 1 + Below(300));
    if (KRN_IsBinaryKind(type)) return Bytes(Below(field.GetMaxLength() + 1));
    if (KRN_IsStringKind(type)) {
      std::string text = BytesFromTo(1, kWidth);
      std::shuffle(text.begin(), text.end(), mRandom);
      // Half of the strings hold each byte from 1 to 255 once, in random order, and the rest have
      // 0 to 3 bytes.
      return text.substr(0, Below(2) ? kWidth : Below(4));
    }
    switch (type) {
      case Boolean:
        // The explicit type narrows the draw to one byte.
        return BytesOf<uint8_t>(Below(2));
      case Float:
        return MakeReal<float>();
      case Double:
        return MakeReal<double>();
      case Date:
        return BytesOf(MakeDate());
      case Time:
        return BytesOf(MakeTime());
      case DateTime:
        return BytesOf(KRN_PackDateTime(MakeDate(), MakeTime()));
      case ObjectPtr:
        // Gives even numbers from 0 to 40: Fill deletes the odd records, so no pointer is left to
        // a deleted one.
        return BytesOf(Below(kRecordCount / 2 + 1) * 2);
      default:
        return Bytes(field.GetValueSize());
    }
  }

  // Fills the table and deletes the odd records. Returns the others as a load is to number them.
  Rows Fill(ENG_BaseObject& table) {
    const std::vector<KRN_BaseField*> fields = table.GetFields(ENG_FieldKind::Stored);
    Rows model;
    for (RecID record = 1; record <= kRecordCount; ++record) {
      Row row;
      for (const KRN_BaseField* field : fields) row.push_back(MakeCell(*field));
      // Record 2 survives the deletion, so one blob of 300000 bytes is sure to reach the dump.
      if (record == 2 && fields.back()->GetType() == BLOB) row.back() = Bytes(300000);
      AddBytes(table, row);
      for (size_t i = 0; i < row.size(); ++i) {
        if (fields[i]->GetType() != ObjectPtr) continue;
        // The row has been written by now, and only the expected copy changes. Records 2, 4 and 6
        // will load as 1, 2 and 3, so a pointer to 6 becomes 3, and 0 stays 0.
        row[i] = BytesOf(KRN_Load<RecID>(AsBytes(row[i]).data()) / 2);
      }
      if (record % 2 == 0) model.push_back(row);
    }
    for (RecID record = 1; record <= kRecordCount; record += 2) table.DeleteRows(record);
    return model;
  }

  void AddEveryType(ENG_BaseObject& table) {
    for (const KRN_FieldType type :
         {Boolean, Byte,        Short,     UShort, Medium,  UMedium, Long,     ULong,
          LLong,   ULLong,      Float,     Double, Date,    Time,    DateTime, String,
          VarChar, FixedBinary, VarBinary, Text,   Picture, BLOB}) {
      KRN_FieldFlags flags = None;
      for (const KRN_FieldFlags flag : {Nullable, Indexed, IndexByWords, Compressed}) {
        // Each flag is drawn separately and for each type, so fields also get flags that say
        // little for their type.
        if (Below(2)) flags = flags | flag;
      }
      // The double space inside the name and the one at its end must survive the dump.
      AddColumn(table, {std::string(KRN_GetTypeName(type)) + "  field ",
                        type,
                        flags,
                        {.size = kWidth, .language = &KRN_GetLanguage(Below(2) ? "German" : "")}});
    }
  }

  std::mt19937 mRandom{GetParam()};
};

TEST_P(RoundTrip, RandomDataBaseComesBackEqual) {
  const uint32_t seed = GetParam();
  const auto mode = static_cast<KRN_StorageMode>(1 + seed);
  TestDumps db({.mode = mode, .cacheSize = 4 << 20});
  db->SetSchemaVersion(40000);
  db->SetDateFormat(static_cast<KRN_DateOrder>(seed % 4));
  // Both strings have one character for each of the seeds 0 to 4, so more seeds need longer
  // strings.
  const char dateSeparator = "-\xB7\r<7"[seed];
  const char timeSeparator = "&\x02 \xFF."[seed];
  db->SetDateSeparator(dateSeparator);
  db->SetTimeSeparator(timeSeparator);

  // Together the two names hold each byte from 1 to 255, with markup characters, control
  // characters and spaces at the edges.
  const std::string firstName = " R&D  " + BytesFromTo(1, 127);
  const std::string laterName = BytesFromTo(128, 255) + " ";
  ENG_BaseObject& first = db.AddTable(firstName);
  // A carriage return written plainly would reach the loader as a line feed, so the formula of
  // twice shows whether it was escaped. The formula of broken cannot be compiled, and only its
  // text has to come back.
  ENG_BaseObject& later =
      db.AddTable(laterName, {{"twice", Long, None, {.methodText = "n\r* 2"}},
                              {"broken", Long, None, {.methodText = "<\x01\xE9"}},
                              {"n", Short},
                              {"__RDB_KEY", ULong}});
  // The formula names n, which is added after it, so it is compiled once n exists and only then
  // indexed.
  FieldOf(later, "twice").CompileMethod();
  FieldOf(later, "twice").SetFlags(Indexed, /*store=*/true);
  AddColumn(first, {BytesFromTo(1, 200), ObjectPtr, None, {.target = &first}});
  AddColumn(first, {"  \xFF",
                    ObjectPtr,
                    None,
                    {.target = &later, .deletionControl = ENG_DeletionControl::Restrict}});
  // Comes after the pointers, so that BLOB is the last field, where Fill looks for it.
  AddEveryType(first);
  const std::map<std::string, Rows> model = {{firstName, Fill(first)}, {laterName, Fill(later)}};

  const std::string dump = db.Dump(ENG_DumpType::XML);
  // Needs xmllint on the machine: the command also fails if the tool is missing.
  EXPECT_EQ(std::system(("xmllint --noout '" + db.GetDumpPath() + "' 2>/dev/null").c_str()), 0);

  ENG_DataBase& copy = db.Load(dump);
  // The second pass repeats the checks on what the file holds, after the reopening at the end of
  // the first.
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened);
    EXPECT_EQ(DescribeSchema(copy), DescribeSchema(*db));
    for (const auto& [name, rows] : model) {
      const Rows loaded = ReadBytes(*copy.FindBaseObject(name));
      // Stops here on a difference, because the loop below uses the same index for both lists.
      ASSERT_EQ(loaded.size(), rows.size());
      for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(loaded[i], rows[i]) << "row " << i;
    }

    ENG_BaseObject& table = *copy.FindBaseObject(laterName);
    table.FirstRecord();
    const std::string twice = std::to_string(2 * std::stoi(GetCell(FieldOf(table, "n"))));
    // Searches for the doubled value of row 1, so the index over the method must fit the loaded
    // values of n.
    EXPECT_TRUE(
        FieldOf(table, "twice").FindRangeByText(KRN_TextBounds::Exactly(twice))->Contains(1));

    const KRN_DateTimeFormat& format = copy.GetDateTimeFormat();
    EXPECT_EQ(std::tuple(copy.GetStorageMode(), copy.GetSegmentSize(), copy.GetSchemaVersion()),
              std::tuple(mode, db->GetSegmentSize(), 40000));
    EXPECT_EQ(
        std::tuple(format.dateOrder, format.dateSeparator, format.timeSeparator, format.pivot),
        std::tuple(db->GetDateTimeFormat().dateOrder, dateSeparator, timeSeparator, 20));
    std::string report;
    EXPECT_TRUE(copy.Diagnose(report, /*verbose=*/true)) << report;
    copy.Close();
    copy.Open(db.GetCopyPath());
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RoundTrip, testing::Range(0u, 5u));

}  // namespace
}  // namespace korrindel
