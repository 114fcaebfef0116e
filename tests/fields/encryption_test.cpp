/*
 * Checks which key opens an encrypted text field and which are refused, once for each of three
 * text types. A field may have a key of its own or follow its table's, and the tests reopen the
 * table after a change to see what can be read from the files alone. Each test starts from one
 * record in clear text, and ExpectReadable then checks value, index and diagnosis together.
 */
#include <gmock/gmock.h>

#include "fields/column_reader.h"
#include "fields/field_factory.h"
#include "kernel/sets/bit_set.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_SchemaKind;

constexpr KRN_Error kWrongKey = KRN_Error::WrongEncryptionKey;
constexpr std::string_view kSecret = "a well-kept secret";

// One record, with a clear field and an indexed one of the parameter's type that holds the secret.
class FieldEncryption : public testing::TestWithParam<KRN_FieldType> {
 protected:
  FieldEncryption() {
    mTable.Add(KRN_CreateField("plain", KRN_FieldType::Long)).SetString("7");
    mTable.Add(KRN_CreateField("secret", GetParam())).SetString(kSecret);
    mTable->AddRecord();
    // The flag is set with the record already in place, so the index has to cover a value stored
    // before it.
    Secret().SetFlags(KRN_FieldFlags::Indexed, /*store=*/true);
  }

  KRN_BaseField& Secret() { return mTable.Get("secret"); }

  bool IsOnDisk() {
    // Without the flush the secret could still be in memory only, and a miss in the files would
    // prove nothing.
    mTable.GetDataBase().Flush();
    return mTable.GetDataBase().FilesContain(kSecret);
  }

  void ExpectReadable() {
    mTable->FirstRecord();
    EXPECT_EQ(Secret().GetValueAsString(), kSecret);
    EXPECT_EQ(Secret().FindRangeByText(KRN_TextBounds::Exactly(kSecret))->GetCount(), 1U);
    EXPECT_EQ(mTable.Diagnose(), "");
  }

  TestTable mTable;
};

TEST_P(FieldEncryption, AFieldWithoutItsKeyIsLockedAndTheOthersAreNot) {
  EXPECT_ERROR(kWrongKey, Secret().SetEncryption(MakeKey("not encrypted")));
  // This shows that the search does find clear text, which gives the false result after encryption
  // its meaning.
  ASSERT_TRUE(IsOnDisk());
  Secret().ChangeEncryption(MakeKey("ignored"), MakeKey("own"));
  EXPECT_FALSE(IsOnDisk());

  mTable.Reopen();
  ASSERT_TRUE(mTable->FirstRecord());
  EXPECT_EQ(mTable.Get("plain").GetValueAsString(), "7");
  EXPECT_TRUE(Secret().IsEncrypted());
  EXPECT_ERROR(kWrongKey, Secret().GetValueAsString());
  EXPECT_ERROR(kWrongKey, Secret().FindRangeByText(KRN_TextBounds::Exactly("x")));
  EXPECT_ERROR(kWrongKey, KRN_ColumnReader{Secret()});
  // Adding or deleting a record involves all its fields, so one locked field is enough to refuse
  // it.
  EXPECT_ERROR(kWrongKey, mTable->AddRecord());
  EXPECT_ERROR(kWrongKey, mTable->DeleteRecord());
  EXPECT_ERROR(kWrongKey, mTable->DeleteAllRecords());
  // Even the right old key is refused here: a locked field has to be opened with SetEncryption
  // before its key can change.
  EXPECT_ERROR(kWrongKey, Secret().ChangeEncryption(MakeKey("own"), nullptr));
  EXPECT_ERROR(kWrongKey, Secret().SetEncryption(MakeKey("wrong")));
  EXPECT_ERROR(kWrongKey, Secret().SetEncryption(nullptr));

  // Neither the table's key nor storing the schema may touch it.
  mTable.ChangeKey("table");
  Secret().StoreSchema();
  mTable.Reopen();
  mTable->FirstRecord();
  EXPECT_TRUE(Secret().IsLocked());
  Secret().SetEncryption(MakeKey("own"));
  EXPECT_EQ(Secret().GetValueAsString(), kSecret);
  ExpectReadable();
}

TEST_P(FieldEncryption, ChangingTheKeyNeedsTheOldOne) {
  Secret().ChangeEncryption(nullptr, MakeKey("first"));
  // A refused change must leave the first key in force, which the next call relies on.
  EXPECT_ERROR(kWrongKey, Secret().ChangeEncryption(MakeKey("wrong"), MakeKey("second")));
  Secret().ChangeEncryption(MakeKey("first"), MakeKey("second"));
  ExpectReadable();

  Secret().ChangeEncryption(MakeKey("second"), MakeKey(""));
  mTable.Reopen();
  EXPECT_FALSE(Secret().IsEncrypted());
  ExpectReadable();

  // The example of "second" would lock the field now that it is encrypted again.
  mTable.ChangeKey("table");
  EXPECT_EQ(mTable.GetProperty(Secret(), FieldEncrypted), "1");
  EXPECT_EQ(mTable.GetProperty(Secret(), FieldEncryptedExample), "");
  mTable.Reopen();
  ExpectReadable();
}

TEST_P(FieldEncryption, AFieldThatFollowsItsTableAnswersToThatKey) {
  mTable.ChangeKey("table");
  EXPECT_FALSE(IsOnDisk());
  // The key is right, but a field that follows its table cannot be decrypted on its own.
  EXPECT_ERROR(kWrongKey, Secret().ChangeEncryption(MakeKey("table"), nullptr));

  mTable.Reopen(/*giveTableKey=*/false);
  EXPECT_ERROR(kWrongKey, Secret().GetValueAsString());
  EXPECT_ERROR(kWrongKey, Secret().SetEncryption(MakeKey("wrong")));
  Secret().SetEncryption(MakeKey("table"));
  ExpectReadable();

  // Giving the table's key to one field opened that field alone; the others wait for GiveKey.
  EXPECT_TRUE(mTable.Get("plain").IsLocked());
  mTable.GiveKey("table");
  EXPECT_EQ(mTable.Get("plain").GetValueAsString(), "7");
}

INSTANTIATE_TEST_SUITE_P(EveryStore, FieldEncryption,
                         testing::Values(KRN_FieldType::String, KRN_FieldType::VarChar,
                                         KRN_FieldType::Text));

}  // namespace
}  // namespace korrindel
