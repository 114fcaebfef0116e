/*
 * Drives database fields through the host's calls and checks what comes back: values cut to their
 * type, texts, names, type changes, raw data and pointers. Tests on the `Fields` fixture start
 * from a new database with one table and add fields to it by type name. The declared fields are
 * made before their database is created, and the pointer tests work on the tables that MakeShop
 * builds. Where storage matters, a test closes and reopens the database, or opens it through a
 * second object, so that the check does not rest on the old wrappers' state.
 */
#include "tests/binding/plugin_fixture.h"

namespace korrindel::test {
namespace {

using namespace std::string_literals;

// An open database with one table, to which a test adds its fields.
class Fields : public PluginTest {
 protected:
  Fields() {
    // EXPECT and not ASSERT: a fatal assertion returns from its function, which a constructor does
    // not allow.
    EXPECT_TRUE(Create(mDb));
    mTable = mDb.Call("CreateBaseObject", "t");
  }

  // The type is spliced into the method's name, so "Byte" calls CreateByteField, and a misspelt
  // type shows only at run time. The null name leaves the naming to the table.
  Object Add(const std::string& type) {
    return mTable.Call("Create" + type + "Field", nullptr, nullptr);
  }

  const Object mDb = mHost.New("KDataBase");
  Object mTable;
};

// The host passes 32 bits, of which a part keeps as many as it has: 300 is 256 + 44 and reads 44
// from a Byte, month 17 keeps four bits and reads 1, second 75 keeps six and reads 11. In the
// 64-bit types the text shows how -1 was widened: with its sign in LLong, with zeros in ULLong,
// hence 4294967295.
TEST_F(Fields, IntegersAndPartsLoseTheirHighBits) {
  const struct {
    const char* type = nullptr;
    const char* property = nullptr;
    int32_t written = 0;
    int32_t read = 0;
    const char* text = nullptr;
  } kCases[] = {
      {"Byte", "Value", 300, 44},
      {"Short", "Value", 40000, -25536},
      {"UShort", "Value", -1, 65535},
      {"Medium", "Value", 8388608, -8388608},
      {"UMedium", "Value", -1, 16777215},
      {"ULong", "Value", -1, -1, "4294967295"},
      {"LLong", "Value", -1, -1, "-1"},
      {"ULLong", "Value", -1, -1, "4294967295"},
      {"Date", "Year", 4194304, -4194304},
      {"Date", "Month", 17, 1},
      {"Date", "Day", 32, 0},
      {"Time", "Hour", 70000, 4464},
      {"Time", "Second", 75, 11},
      {"DateTime", "Minute", 65, 1},
  };
  for (const auto& test : kCases) {
    const Object field = Add(test.type);
    field.Set(test.property, test.written);
    EXPECT_EQ(field.Get(test.property), test.read) << test.type;
    if (test.text) {
      EXPECT_EQ(field.Call("GetString"), test.text);
    }
  }
  // 4294967298 is 2^32 + 2: the text sets all 64 bits, but Value gives back the low 32, which are
  // 2.
  const Object wide = Add("LLong");
  wide.Call("SetString", "4294967298");
  EXPECT_EQ(wide.Get("Value"), 2);
}

// The text of a blank number is that of zero, unless the field is Nullable: a NULL has none.
TEST_F(Fields, TheTextOfABlankNumberIsZeroAndThatOfANullEmpty) {
  // 2.5 and -0.125 are sums of powers of two, so Float and Double hold them exactly and the text
  // can be compared as it stands.
  const struct {
    const char* type;
    const char* text;  // of the value that SetString gives
  } kCases[] = {{"Byte", "200"},          {"Short", "-300"}, {"Medium", "-70000"},
                {"Long", "-5"},           {"ULong", "7"},    {"LLong", "-9000000000"},
                {"ULLong", "9000000000"}, {"Float", "2.5"},  {"Double", "-0.125"}};
  for (const auto& test : kCases) {
    for (const bool nullable : {false, true}) {
      const Object field = Add(test.type);
      field.Set("Nullable", nullable);
      field.Call("SetString", test.text);
      EXPECT_EQ(field.Call("GetString"), test.text) << test.type;
      field.Call("SetBlank");
      EXPECT_EQ(field.Get("IsNull"), nullable) << test.type;
      EXPECT_EQ(field.Call("GetString"), nullable ? "" : "0") << test.type;
    }
  }
}

// GetString writes an integer's digits itself: the text of each type's ends, and of either side of
// each power of ten within its range, where a count of digits that is one off would show.
TEST_F(Fields, TheTextOfAnIntegerIsWholeAtTheEndsOfItsTypeAndAroundEachPowerOfTen) {
  // The two ends differ in type because no single one holds both INT64_MIN and UINT64_MAX.
  const struct {
    const char* type;
    int64_t lowest;
    uint64_t highest;
  } kTypes[] = {
      {"Byte", 0, 255},          {"Short", INT16_MIN, INT16_MAX},
      {"UShort", 0, UINT16_MAX}, {"Medium", -8388608, 8388607},
      {"UMedium", 0, 16777215},  {"Long", INT32_MIN, INT32_MAX},
      {"ULong", 0, UINT32_MAX},  {"LLong", INT64_MIN, INT64_MAX},
      {"ULLong", 0, UINT64_MAX},
  };
  for (const auto& type : kTypes) {
    std::vector<std::string> texts{std::to_string(type.lowest), std::to_string(type.highest), "0"};
    // Multiplying 10^19 by ten would wrap around in 64 bits, so the step gives 0 there, which ends
    // the loop.
    for (uint64_t power = 10; power != 0 && power <= type.highest;
         power = power <= UINT64_MAX / 10 ? power * 10 : 0) {
      texts.push_back(std::to_string(power - 1));
      texts.push_back(std::to_string(power));
      // The power is compared with INT64_MAX before the cast, since 10^19 does not fit an int64_t.
      // For a Short the last pair added here is -9999 and -10000.
      if (type.lowest < 0 && power <= uint64_t{INT64_MAX} &&
          -static_cast<int64_t>(power) >= type.lowest) {
        texts.push_back("-" + std::to_string(power - 1));
        texts.push_back("-" + std::to_string(power));
      }
    }
    const Object field = Add(type.type);
    for (const std::string& text : texts) {
      field.Call("SetString", text);
      EXPECT_EQ(field.Call("GetString"), text) << type.type;
    }
  }
}

// Settings longer or larger than needed are cut: of ".-" the dot is used, and 65536 + 70 has 70 in
// its low 16 bits. The parts of a date are not checked against the calendar, so 30 February prints
// as given.
TEST_F(Fields, DatesAndTimesFollowTheSettingsOfTheDataBase) {
  mDb.Set("DateFormat", 257);
  mDb.Set("DateSep", ".-");
  mDb.Set("TimeSep", "h");
  mDb.Set("CenturyBound", 65536 + 70);
  const Object date = Add("Date");
  const Object time = Add("Time");
  const Object moment = Add("DateTime");
  date.Call("Set", 2003, 2, 30);
  time.Call("Set", 1, 2, 3);
  // Time first and date second, to show that SetDate leaves the time of a DateTime alone.
  moment.Call("SetTime", 4, 5, 6);
  moment.Call("SetDate", 1999, 12, 31);
  EXPECT_EQ(date.Call("GetString"), "30.02.2003");
  EXPECT_EQ(time.Call("GetString"), "01h02h03");
  EXPECT_EQ(moment.Call("GetString"), "31.12.1999 04h05h06");
  date.Call("SetString", "1.2.70");
  EXPECT_EQ(date.Get("Year"), 2070);
  mDb.Set("DateSep", nullptr);
  // A null separator reads back as one zero character. The s suffix matters: as a plain C string,
  // "\0" would be empty.
  EXPECT_EQ(mDb.Get("DateSep"), "\0"s);
}

TEST_F(Fields, CreationNamesThemAndTakesOnlyRealFormulas) {
  // An empty formula makes an ordinary field. Its name takes the one that the second field would
  // get by its number, so that field becomes "Field 3".
  mTable.Call("CreateLongField", "Field 2", "");
  EXPECT_EQ(mTable.Call("Field", 1)->Get("IsMethod"), false);
  EXPECT_EQ(Add("Long").Get("Name"), "Field 3");
  mTable.Call("CreateDateTimeField", "at", nullptr)->Call("SetDate", 2001, 2, 3);
  mTable.Call("CreateField", "n", 6)->Set("Value", 21);
  // The formula is read after AddRecord, when n is 21, and gives 42; `copy` takes its date from
  // `at` in the same way.
  const Object twice = mTable.Call("CreateField", "twice", 6, 0, 0, "n * 2");
  const Object copy = mTable.Call("CreateDateTimeField", "copy", "at");
  mTable.Call("AddRecord");
  EXPECT_EQ(twice.Call("GetMethod"), "n * 2");
  EXPECT_EQ(twice.Get("Value"), 42);
  EXPECT_EQ(copy.Get("Year"), 2001);

  // The size keeps its low 16 bits, so 65536 + 9 gives a MaxLength of 9.
  EXPECT_EQ(mTable.Call("CreateField", "s", 10, 65536 + 9, "German")->Get("Language"), "German");
  EXPECT_EQ(mTable.Call("Field", "s")->Get("MaxLength"), 9);
  EXPECT_EQ(mTable.Call("CreateBLOBField", "b", 0)->Get("SegmentSize"), 128);
  EXPECT_EQ(mTable.Call("CreateField", "p", 15, 0, 2)->Get("DeletionControl"), 2);
  // The last argument may be a number or a text; a text where a deletion control is expected
  // counts as 0.
  EXPECT_EQ(mTable.Call("CreateField", "q", 15, 0, "German")->Get("DeletionControl"), 0);
}

TEST_F(Fields, ChangeTypeAndDeleteFieldLeaveTheOldWrapperEmpty) {
  const Object number = Add("Long");
  number.Set("Value", 12);
  mTable.Call("AddRecord");
  // ChangeType returns a new wrapper and empties the one passed in, whose Type then reads 0. The
  // stored 12 must come back as the text "12".
  const Object text = mTable.Call("ChangeType", number, 256 + 10, 0);
  mTable.Call("FirstRecord");
  EXPECT_EQ(text.Get("Value"), "12");
  EXPECT_EQ(number.Get("Type"), 0);
  mTable.Call("DeleteField", text);
  EXPECT_EQ(text.Get("Type"), 0);
  EXPECT_EQ(mTable.Get("FieldCount"), 0);
}

// Values that meet when they are cut or converted cannot stay Unique, now or after a reopen.
TEST_F(Fields, NarrowingAUniqueFieldIntoRepeatsIsRefusedAndChangesNothing) {
  // The inner lambda copies type and size, because it runs after this call has returned. A refused
  // ChangeType gives null.
  const auto changeType = [](int32_t type, int32_t size) {
    return [=](const Object& table, const Object& s) {
      EXPECT_TRUE(table.Call("ChangeType", s, type, size) == nullptr);
    };
  };
  const std::function<void(const Object&, const Object&)> changes[] = {
      [](const Object&, const Object& s) { s.Set("MaxLength", 3); }, changeType(26, 3),
      changeType(6, 0)};
  mDb.Call("SqlExecute", "CREATE TABLE u (s String(20) UNIQUE)");
  // Cut to three characters, "abc1" and "abc2" both become "abc"; "q" meets neither.
  for (const char* value : {"abc1", "abc2", "q"}) {
    mDb.Call("SqlExecute", "INSERT INTO u VALUES (:1)", host::StringArray{{value}});
  }
  const std::string before = Describe(mDb);
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    const Object table = mDb.Call("BaseObject", "u");
    changes[i](table, table.Call("Field", "s"));
    EXPECT_EQ(LastError(), 344);
    // The first pass checks the open database, the second what was read from its files. The same
    // table object serves both, and the database is left open for the next change.
    for (int reopen = 0; reopen < 2; ++reopen) {
      EXPECT_EQ(Describe(mDb), before);
      EXPECT_EQ(table.Call("Field", "s")->Get("MaxLength"), 20);
      EXPECT_EQ(table.Call("Field", "s")->Get("Unique"), true);
      EXPECT_EQ(Query(mDb, "SELECT s FROM u WHERE s = abc2"), "abc2;");
      mDb.Call("Close");
      ASSERT_TRUE(Open(mDb));
    }
    // The index must still work both ways: a new value goes in, a repeat is refused. Deleting
    // "abc3" restores the rows for the next change.
    EXPECT_EQ(mDb.Call("SqlExecute", "INSERT INTO u VALUES ('abc3')"), 1);
    mDb.Call("SqlExecute", "INSERT INTO u VALUES ('abc1')");
    EXPECT_EQ(LastError(), 344);
    EXPECT_EQ(mDb.Call("SqlExecute", "DELETE FROM u WHERE s = abc3"), 1);
  }
}

TEST_F(Fields, LongValuesAreCutToTheFieldAndComeBackWhole) {
  const std::string huge(65536, 'x');
  const Object text = mTable.Call("CreateStringField", "text", 65535, nullptr, nullptr);
  text.Set("Value", huge);
  // 65536 characters are cut to 65535, and the raw data to 65533. EXPECT_TRUE keeps such long
  // texts out of a failure message.
  EXPECT_TRUE(text.Call("GetString") == huge.substr(1));
  text.Call("WriteRawData", huge);
  EXPECT_TRUE(text.Call("ReadRawData") == huge.substr(3));
  // A String's Value ends at the first zero byte, while the binary fields below keep it and all
  // that follows.
  text.Set("Value", "abc\0def"s);
  EXPECT_EQ(text.Get("Value"), "abc");

  for (const char* maker : {"CreateFixedBinaryField", "CreateVarBinaryField"}) {
    const Object bytes = mTable.Call(maker, nullptr, 256);
    bytes.Set("Value", huge);
    EXPECT_EQ(bytes.Get("Value"), huge.substr(0, 256));
    EXPECT_EQ(bytes.As(mHost.GetClass("KField")).Call("GetString"), huge.substr(0, 256));
    // Three bytes come back as three, also from the fixed field of 256: no padding shows.
    bytes.Call("SetString", "a\0b"s);
    EXPECT_EQ(bytes.Call("GetString"), "a\0b"s);
  }
}

TEST_F(Fields, BlobsAreReadAndWrittenInPieces) {
  const Object blob = mTable.Call("CreateBLOBField", "blob", 128);
  EXPECT_EQ(blob.Call("ReadRawData"), nullptr);
  blob.Call("WriteRawData", "abcdef");
  // The second argument is an offset: "X\0" at 2 overwrites "cd", and "12" at 6, the end, appends,
  // which makes eight bytes.
  blob.Call("WriteRawData", "X\0"s, 2);
  blob.Call("WriteRawData", "12", 6);
  EXPECT_EQ(blob.Call("ReadRawData", -1, 0), "abX\0ef12"s);
  // Arguments are a count and an offset. A read past the end gives what is left, and a negative
  // offset gives an empty text.
  EXPECT_EQ(blob.Call("ReadRawData", 3, 4), "ef1");
  EXPECT_EQ(blob.Call("ReadRawData", 3, 7), "2");
  EXPECT_EQ(blob.Call("ReadRawData", 3, -1), "");
  // Without an offset the write replaces the whole value, so two bytes remain of eight.
  blob.Call("WriteRawData", "XY");
  EXPECT_EQ(blob.Call("GetDataSize"), 2);
  blob.Call("DeleteData");
  EXPECT_EQ(blob.Call("GetDataSize"), 0);

  const Object text = mTable.Call("CreateTextField", "text", 128, nullptr, nullptr);
  text.As(mHost.GetClass("KField")).Call("SetString", "a\0b"s);
  EXPECT_EQ(text.Call("GetString"), "a\0b"s);
}

TEST_F(Fields, ABooleanColumnCrossesAsAMemoryBlock) {
  const Object flag = Add("Boolean");
  const auto getColumn = [&] {
    const Object block = flag.Call("GetColumn");
    // The bytes are copied out because the block is released when the lambda returns.
    return std::vector(host::GetBytes(block).begin(), host::GetBytes(block).end());
  };
  EXPECT_EQ(getColumn().size(), 0u);
  for (int i = 0; i < 10; ++i) mTable.Call("AddRecord");
  flag.Call("SetColumn", host::MemoryBlock(std::vector<uint8_t>{0x0F, 0x02}));
  // A null block changes nothing, as the bytes below show.
  flag.Call("SetColumn", nullptr);
  mTable.Call("FirstRecord");
  EXPECT_EQ(flag.Get("Value"), true);
  mTable.Call("DeleteRecord");
  // Bit 0 belongs to the first record: deleting it turns 0x0F into 0x0E and shifts no other bit.
  // The ten records come back in four bytes.
  EXPECT_EQ(getColumn(), (std::vector<uint8_t>{0x0E, 0x02, 0, 0}));
}

using DeclaredFields = PluginTest;

TEST_F(DeclaredFields, AnswerFromTheirSettingsUntilTheyAreBound) {
  const Object db = mHost.New("KDataBase");
  // No argument links the table to the database or the fields to the table, so keep these
  // declarations in order.
  mHost.New("KBaseObject", "t");
  const Object name = mHost.New("KVarChar", "name", 70000, "German", 1 | 4 | 8 | 32);
  const Object text = mHost.New("KText", "text", 100, "French", 31);
  for (const bool isBound : {false, true}) {
    SCOPED_TRACE(isBound);
    if (isBound) {
      ASSERT_TRUE(Create(db));
    }
    // Before binding there is no value at all; afterwards the value is an empty text. The segment
    // size likewise changes from 100 to 128, while 70000 is cut to 4464 from the start.
    EXPECT_EQ(name.Get("Value"), isBound ? Value("") : Value());
    EXPECT_EQ(name.Get("MaxLength"), 4464);
    EXPECT_EQ(name.Get("Language"), "German");
    for (const char* flag : {"Indexed", "Nullable", "IndexByWords"})
      EXPECT_EQ(name.Get(flag), true);
    EXPECT_EQ(name.Get("Unique"), false);

    EXPECT_EQ(text.Get("Language"), "French");
    EXPECT_EQ(text.Get("SegmentSize"), isBound ? 128 : 100);
    EXPECT_EQ(text.Get("IndexByWords"), true);
    for (const char* flag : {"Indexed", "Nullable", "Compressed"}) EXPECT_EQ(text.Get(flag), false);
  }
}

using Pointers = PluginTest;

TEST_F(Pointers, SetTargetStoresTheTargetAndTheControl) {
  for (const int32_t control : {0, 256 + 2}) {
    {
      // The shop goes out of scope before the database is opened again, so the target is read from
      // what was stored. Of the control 256 + 2 only the 2 is kept.
      const Shop shop = MakeShop();
      shop.buyer.Call("SetTarget", shop.orders, control);
    }
    const Object db = mHost.New("KDataBase");
    ASSERT_TRUE(Open(db));
    const Object buyer = db.Call("BaseObject", "Orders")->Call("Field", "buyer");
    EXPECT_EQ(buyer.Get("PointedObject")->Get("Name"), "Orders");
    EXPECT_EQ(buyer.Get("DeletionControl"), control % 256);
  }
}

TEST_F(Pointers, AHostThatIsNotRunningNeitherSetsNorWrapsATarget) {
  MakeShop();
  const Object db = mHost.New("KDataBase");
  ASSERT_TRUE(Open(db));
  const Object buyer = db.Call("BaseObject", "Orders")->Call("Field", "buyer");
  mHost.GetOptions().inRuntime = false;
  // Outside a running program the getter makes no wrapper and returns null. Once People has been
  // wrapped by another call, it returns that wrapper, which also proves that setting null was
  // ignored.
  EXPECT_EQ(buyer.Get("Target"), nullptr);
  const Object people = db.Call("BaseObject", "People");
  buyer.Set("Target", nullptr);
  EXPECT_EQ(buyer.Get("Target"), people);
}

TEST_F(Pointers, AreFilledFromKeys) {
  const Shop shop = MakeShop();
  // The field joins a table that already has its rows; the query then reads the pointers from
  // both.
  const Object second = shop.orders.Call("CreateObjectPtrField", "second", shop.people, 1);
  second.Call("ConvertFromRDB", shop.id, shop.buyerId);
  EXPECT_EQ(Query(shop.db, "SELECT second FROM Orders"), "2;3;");
}

}  // namespace
}  // namespace korrindel::test
