#include <gmock/gmock.h>

#include "fields/blob/blob_field.h"
#include "kernel/database/password.h"
#include "kernel/volume/file_stream.h"
#include "tests/engine/link/link_fixture.h"
#include "tests/engine/old_formats/old_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/kernel/volume/raw_volume.h"
#include "tests/platform/temp_folder.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_Error;
using testing::ElementsAre;

constexpr uint16_t kStreamFormats[] = {1, 18, 289, 292, 384, 390};

// No formula compiler is linked here, so every method is NULL; that reads as 0 in a Long.
void ExpectSample(TestEngine& db) {
  ASSERT_EQ(db->GetUserBaseObjects().size(), 3);
  EXPECT_THAT(FieldNames(db["staff"]),
              ElementsAre("age", "name", "twice", "note", "home", "grade"));
  EXPECT_EQ(ReadRows(db["people"]), (Rows{{"30", "Ann", kNull, "first", "2"},
                                          {"41", "Bob", kNull, kNull, "0"},
                                          {"52", "Cy", kNull, "third", "1"}}));
  EXPECT_EQ(ReadRows(db["staff"]), (Rows{{"52", "Cy", kNull, "third", "1", "9"}}));
  EXPECT_EQ(ReadRows(db["towns"]), (Rows{{"Ely"}, {"Rye"}}));
  EXPECT_EQ(db["staff"].GetInheritanceType(), ENG_InheritanceType::Whole);
  EXPECT_THAT(ListOf(*FieldOf(db["people"], "name").FindPrefix("B")), ElementsAre(2));

  ASSERT_EQ(db["towns"].GetLinks().size(), 2);
  auto& home = FieldOf<F_ObjectPTR>(db["people"], "home");
  EXPECT_EQ(home.GetTarget(), &db["towns"]);
  EXPECT_EQ(home.GetDeletionControl(), ENG_DeletionControl::Cascade);
  EXPECT_THAT(PartnersOf(home, ENG_Branch::Second, 1), ElementsAre(3));
  ENG_Link& mayors = *db["towns"].FindLink("mayors");
  EXPECT_FALSE(mayors.HasManySide());
  EXPECT_THAT(PartnersOf(mayors, ENG_Branch::First, 2), ElementsAre(1));
  EXPECT_THAT(PartnersOf(mayors, ENG_Branch::Second, 1), ElementsAre(2));

  EXPECT_EQ(db["sysItemDescription"].GetRecordCount(), db->IsReadOnly() ? 0 : 83);
  EXPECT_EQ(db->GetSchemaVersion(), 7);
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(StreamFormats, AreConvertedInBothByteOrders) {
  for (const uint16_t version : kStreamFormats) {
    for (const bool foreign : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (foreign ? " foreign" : ""));
      OldEngine db(MakeSample(version, foreign));
      db.Reopen();
      EXPECT_EQ(db.ReadVersion(), 400);
      EXPECT_EQ(KRN_LoadingFormatVersion, 400);
      ExpectSample(db);
      EXPECT_EQ(FieldOf(db["people"], "twice").GetMethodText().value_or(""),
                version < 384 ? "" : "age * 2");
      ENG_BaseObject& fresh = db.AddTable("fresh");
      EXPECT_EQ(fresh.GetID(), 6);
      fresh.Drop();

      db.Reopen();
      ExpectSample(db);
      EXPECT_EQ(FieldOf<BF_BLOB>(db["people"], "note").GetSegmentSize(),
                version < 292 ? 1024 : 128);
      EXPECT_TRUE(KRN_FileStream(*db->GetDescriptionVolume(), kStructureStreamID).Exists());
    }
  }
}

TEST(StreamFormats, OpenReadOnlyWithoutAChange) {
  for (const uint16_t version : kStreamFormats) {
    SCOPED_TRACE(version);
    OldEngine db(MakeSample(version));
    const auto before = db.ReadFiles();
    db.ReopenReadOnly();
    ExpectSample(db);
    EXPECT_EQ(db["sysItem"].GetAllRecords()->GetCount(), 0);
    db->Close();
    EXPECT_TRUE(db.ReadFiles() == before);
  }
}

TEST(StreamFormats, OtherVersionsAreRefused) {
  for (const uint16_t version : {0, 2, 290, 389, 391, 392}) {
    SCOPED_TRACE(version);
    OldEngine db(MakeSample(version));
    const auto before = db.ReadFiles();
    EXPECT_ERROR(CantReadDomain, db.Reopen());
    EXPECT_EQ(db.ReadVersion(), version);
    EXPECT_TRUE(db.ReadFiles() == before);
  }
}

// Their volumes would have the current layout, so a current database stands in for them. One that
// claims a version below 394 has its files table looked at, and learns that it is wide, but its
// header is not written, since the database refuses it.
TEST(StreamFormats, VersionsBetweenTheLastOldAndTheCurrentAreRefused) {
  TestEngine db;
  AddRow(db.AddTable("t", {{"a"}}), {"1"});
  db->Close();
  for (const uint16_t version : {391, 392, 394, 399}) {
    SCOPED_TRACE(version);
    for (const auto& [name, bytes] : db.ReadFiles()) {
      RawVolume volume(bytes);
      volume.Put(4, (volume.Get(4) & 0xFFFF0000) | version);
      WriteFileBytes(db.GetFolder().PathOf(name), volume.GetBytes());
    }
    const auto before = db.ReadFiles();
    EXPECT_ERROR(CantReadDomain, db.Reopen());
    for (const auto& [name, bytes] : db.ReadFiles()) {
      EXPECT_EQ(RawVolume(bytes).Get(4) & 0xFFFF, version) << name;
    }
    EXPECT_TRUE(db.ReadFiles() == before);
  }
}

TEST(StreamFormats, WaitForTheRightPassword) {
  OldDataBase old = MakeSample(390);
  old.passwordDigest = KRN_PasswordHash("sesame");
  OldEngine db(old);
  EXPECT_ERROR(WrongPassword, db->Open(db.GetLocation(), "wrong"));
  EXPECT_EQ(db.ReadVersion(), 390);
  db->Open(db.GetLocation(), "sesame");
  ExpectSample(db);
}

TEST(StreamFormats, TheNewSchemaIsStoredUnderTheStructureKey) {
  OldEngine db(MakeSample(390));
  db.Reopen({.structure = "key"});
  EXPECT_ERROR(WrongStructureEncryptionKey, db.Reopen());
  db.Reopen({.structure = "key"});
  ExpectSample(db);
}

TEST(StreamFormats, FormatOneIsNotConvertedWhileItsStringIndexesCannotBeDeleted) {
  OldEngine db(MakeSample(1));
  MakeReadOnly(db.GetLocation() + ".ind");
  EXPECT_ERROR(SystemAccessDenied, db.Reopen());
  EXPECT_EQ(db.ReadVersion(), 1);
}

TEST(StreamFormats, AFailedConversionIsRepeated) {
  const OldDataBase old = MakeSample(390);
  OldEngine db(old);
  db.FillDiskAtEveryWrite(old, [&] { ExpectSample(db); });
}

// ---- The stream

TEST(StructureStream, IsWrittenInTheLayoutOfFormat390) {
  for (const bool foreign : {false, true}) {
    TestEngine db({.order = foreign ? KRN_ByteOrder::Foreign : KRN_ByteOrder::Native});
    ENG_BaseObject& a = db.AddTable("a", {{"m", KRN_FieldType::Long, {}, {.methodText = "1"}}});
    ENG_BaseObject& b = db.AddTable("b", {{"s", KRN_FieldType::VarChar, {}, {.size = 300}}});
    db.AddTable("c", {{"t", KRN_FieldType::Text, {}, {.size = 256}}}, &a,
                ENG_InheritanceType::Part);
    a.SetAbstract(true);
    AddPointer(b, "p", a, ENG_DeletionControl::Restrict);
    AddBinRelation("r", a, b, {ENG_RelType::One, ENG_DeletionControl::Cascade});

    ByteWriter expected{foreign};
    expected.U32(2).Counted("a").U32(1).Counted("").U16(0).U16(1);
    expected.U32(1).Counted("m").U8(6).U16(0x400).Counted("1");
    expected.U32(1).Counted("c").U32(3).Counted("a").U16(2).U16(0);
    expected.U32(1).Counted("t").U8(17).U16(0x100).U32(256).U16(0).U32(0);
    expected.Counted("b").U32(2).Counted("").U16(0).U16(0);
    expected.U32(2).Counted("s").U8(26).U16(0x100).U16(300).U16(0);
    expected.Counted("p").U8(15).U16(0x101).U32(0);
    expected.U32(2).U8(0).Counted("p").Counted("b").Counted("a").U16(2).U16(0);
    expected.U8(1).Counted("r").U16(2).Counted("a").U16(1).U16(1).Counted("b").U16(0).U16(0);

    KRN_FileStream stream(*db->GetDescriptionVolume(), kStructureStreamID);
    stream.Create();
    const KRN_FileCloser open(stream);
    db->WriteStructure(stream);
    std::string written(stream.GetLength(), '\0');
    stream.ReadFrom(0, AsMutableBytes(written));
    EXPECT_EQ(written, expected.bytes);
  }
}

TEST(StructureStream, UnknownParentsAndTargetsAreNone) {
  OldDataBase old;
  OldStream stream(old);
  stream.Count(1).Table("t", 1, 1, "nobody").Field("p", 15, 0x101).Count(0);
  old.Stream() = stream.Count(1).PointerLink("p", "t", "nobody").bytes;
  OldEngine db(old);
  db.Reopen();
  EXPECT_EQ(db["t"].GetParent(), nullptr);
  EXPECT_EQ(FieldOf<F_ObjectPTR>(db["t"], "p").GetTarget(), nullptr);
}

TEST(StructureStream, DamageGivesItsCode) {
  OldDataBase old;
  const auto table = [&](uint32_t fields) { return OldStream(old).Count(1).Table("t", 1, fields); };
  const auto link = [&] { return table(1).Field("p", 15, 0x101).Count(0).Count(1); };
  const auto nest = [&](uint32_t depth) {
    OldStream stream(old);
    for (uint32_t id = 1; id <= depth + 1; ++id) stream.Count(1).Table("t", id, 0);
    return stream.Count(0).Count(0);
  };
  const std::string longest(255, 'n');
  const std::string tooLong(256, 'n');
  const std::pair<ByteWriter, KRN_Error> kCases[] = {
      {OldStream(old).Count(1).Table(longest, 1, 1).Field(longest, 6).Count(0).Count(0), None},
      {OldStream(old).Count(1).Table(tooLong, 1, 0), CantReadDomain},
      {OldStream(old).Count(1).Table("t", 1, 0, tooLong), CantReadDomain},
      {table(1).Field(tooLong, 6), CantReadDomain},
      {link().PointerLink(tooLong, "t", "t"), CantReadDomain},
      {link().PointerLink("p", tooLong, "t"), CantReadDomain},
      {link().PointerLink("p", "t", tooLong), CantReadDomain},
      {link().BinaryLink("r", {"t", tooLong}), CantReadDomain},
      {table(1).Field("f", 99), CantReadDomain},
      {table(1).Counted("m").U8(6).U16(0x400).U32(0xFFFFFFFF), AssertionFail},
      {link().U8(2).Counted("r"), CantReadDomain},
      {link().PointerLink("p", "nobody", "t"), AssertionNull},
      {link().PointerLink("nothing", "t", "t"), AssertionNull},
      {link().BinaryLink("r", {}), CantReadDomain},
      {link().BinaryLink("r", {"t"}), CantReadDomain},
      {link().BinaryLink("r", {"t", "nobody"}), AssertionNull},
      {link().BinaryLink("r", {"t", "t", "t"}), AssertionFail},
      {nest(100), None},
      {nest(101), CantReadDomain},
  };
  OldEngine db(old);
  for (const auto& entry : kCases) {
    SCOPED_TRACE(&entry - kCases);
    old.Stream() = entry.first.bytes;
    db.Replace(old);
    EXPECT_ERROR(entry.second, db.Reopen());
    EXPECT_EQ(db.ReadVersion(), entry.second == None ? 400 : 390);
    EXPECT_EQ(KRN_LoadingFormatVersion, 400);
  }
}

TEST(StructureStream, EveryTruncationIsAnError) {
  OldDataBase old = MakeSample(390);
  OldEngine db(old);
  while (!old.Stream().empty()) {
    old.Stream().pop_back();
    db.Replace(old);
    EXPECT_THAT(ErrorOf([&] { db.ReopenReadOnly(); }), testing::AnyOf(EndOfFile, AssertionFail))
        << old.Stream().size();
  }
  old.description.clear();
  db.Replace(old);
  EXPECT_NE(ErrorOf([&] { db.Reopen(); }), None);
}

// Flag words and type codes are taken as they come, whatever the files hold.
TEST(StructureStream, AChangedByteNeverCrashes) {
  OldDataBase old = MakeSample(390);
  OldEngine db(old);
  for (char& byte : old.Stream()) {
    for (const char mask : {'\x01', '\x1F', '\xF4'}) {
      byte ^= mask;
      db.Replace(old);
      byte ^= mask;
      if (ErrorOf([&] { db.ReopenReadOnly(); }) != None) continue;
      for (const auto& table : db->GetUserBaseObjects()) ErrorOf([&] { ReadRows(*table); });
      ErrorOf([&] { db.Diagnose(); });
    }
  }
}

}  // namespace
}  // namespace korrindel
