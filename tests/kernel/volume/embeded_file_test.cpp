#include "kernel/volume/embeded_file.h"

#include <gtest/gtest.h>

#include "kernel/volume/file_stream.h"
#include "tests/kernel/expect_error.h"
#include "tests/kernel/volume/raw_volume.h"
#include "tests/kernel/volume_fixture.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr KRN_FileID kID{1, KRN_FileKind::Data, 2};

class EmbededFileTest : public testing::Test {
 protected:
  void CreateWith(const Bytes& bytes) {
    mFile.Create();
    mFile.Open();
    mFile.Write(bytes);
  }
  Bytes Stored() { return test::RawVolume(mVolume.ReadRaw()).Parse().at(0).bytes; }

  test::TestVolume mVolume;
  KRN_EmbededFile mFile{*mVolume, kID};
  std::mt19937 mRandom{1};
};

TEST_F(EmbededFileTest, AMissingFileStaysClosedAndAnExistingOneIsNotCreatedAgain) {
  mFile.Open();
  mFile.Delete();
  EXPECT_FALSE(mFile.IsOpen() || mFile.Exists());
  EXPECT_ERROR(KRN_Error::AssertionFail, mFile.SetLength(1));
  EXPECT_ERROR(KRN_Error::AssertionFail, mFile.Write(Bytes{1}));

  CreateWith({1, 2});
  mFile.Create();
  EXPECT_EQ(test::ReadWholeFile(mFile), (Bytes{1, 2}));
}

TEST_F(EmbededFileTest, DeletingAFileVoidsWhatOtherObjectsHaveCachedOfIt) {
  CreateWith({1, 2});
  KRN_EmbededFile(*mVolume, kID).Delete();
  EXPECT_FALSE(mFile.IsOpen());
  EXPECT_EQ(test::RawVolume(mVolume.ReadRaw()).Parse().size(), 0U);
}

TEST_F(EmbededFileTest, ADeletionReachesTheObjectsThatHaveTheIdentifierNow) {
  CreateWith({1});
  const KRN_FileID moved = kID.WithKind(KRN_FileKind::Copy);
  ASSERT_TRUE(mFile.ChangeID(moved));
  KRN_EmbededFile later(*mVolume, {9, KRN_FileKind::Data});
  ASSERT_TRUE(later.Rename(kID));
  later.Create();
  later.Open();

  KRN_EmbededFile(*mVolume, kID).Delete();
  EXPECT_FALSE(later.IsOpen());
  EXPECT_TRUE(mFile.IsOpen());
  KRN_EmbededFile(*mVolume, moved).Delete();
  EXPECT_FALSE(mFile.IsOpen());
}

TEST_F(EmbededFileTest, ACopyTakesAnIdentifierOnlyWhenItIsFree) {
  CreateWith({1});
  KRN_EmbededFile copy(*mVolume, kID.WithKind(KRN_FileKind::Copy));
  EXPECT_FALSE(copy.ChangeID({5, KRN_FileKind::Data}));
  copy.Create();
  copy.WriteTo(0, Bytes{2});
  EXPECT_FALSE(copy.ChangeID(kID));

  mFile.Delete();
  EXPECT_TRUE(copy.ChangeID(kID));
  mVolume.Reopen();
  EXPECT_EQ(mVolume->ListFiles(), std::vector{kID});
  EXPECT_EQ(test::ReadWholeFile(mFile), Bytes{2});
}

TEST_F(EmbededFileTest, RawTransfersCrossSegmentsAndZeroAGap) {
  CreateWith(Bytes(3000, 7));
  mFile.Flush();
  mFile.SetLength(1);
  mFile.WriteAt(Bytes{1, 2}, 1023);
  Bytes bytes(5, 9);
  EXPECT_EQ(mFile.ReadAt(bytes, 1022), 3U);
  EXPECT_EQ(bytes, (Bytes{0, 1, 2, 9, 9}));
  mFile.Close();
  EXPECT_ERROR(KRN_Error::AssertionFail, mFile.ReadAt(bytes, 0));
}

TEST_F(EmbededFileTest, ChangingTheKeyOfAnUnopenedFileRewritesItInWholeChunks) {
  Bytes content = test::RandomBytes(mRandom, 1501);
  CreateWith(content);
  mVolume.Reopen();
  const test::Ciphers key("key");
  KRN_EmbededFile unopened(*mVolume, kID);
  unopened.ChangeEncryption(key.decryption, key.encryption, key.decryption);
  EXPECT_EQ(Stored(), content);

  unopened.ChangeEncryption(nullptr, key.encryption, key.decryption);
  content.resize(2048);
  key.encryption->ProcessBuffer(content);
  EXPECT_EQ(Stored(), content);

  unopened.ChangeEncryption(test::Ciphers("wrong").decryption, nullptr, nullptr);
  unopened.ChangeEncryption(nullptr, nullptr, nullptr);
  EXPECT_EQ(Stored(), content);
}

TEST_F(EmbededFileTest, AFailedChangeOfKeyLeavesTheFileUnderTheOldOne) {
  const test::Ciphers oldKey("old");
  const test::Ciphers newKey("new");
  mFile.SetEncryption(oldKey.encryption, oldKey.decryption);
  CreateWith(test::RandomBytes(mRandom, 2 * KRN_Cache::kMaxTransfer + 1));
  const Bytes before = Stored();

  test::FileFaults faults;
  faults.FailOnce(platform::FileOperation::Read, 5);
  EXPECT_ERROR(KRN_Error::SystemDiskFull,
               mFile.ChangeEncryption(oldKey.decryption, newKey.encryption, newKey.decryption));
  EXPECT_GT(faults.GetCount(platform::FileOperation::Write), 0U);
  EXPECT_EQ(mFile.GetDecryption(), oldKey.decryption);
  EXPECT_TRUE(Stored() == before);
}

TEST_F(EmbededFileTest, AFileOfAReadOnlyVolumeMovesToTheOwnersWritableOne) {
  // NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final; the base one is protected
  struct Owner final : KRN_VolumeOwner {
    KRN_DataFile* GetIndexVolume(bool writable) override { return writable ? spare : nullptr; }
    void Flush() override {}
    KRN_DataFile* spare = nullptr;
  } owner;
  owner.spare = &*mVolume;
  KRN_DataFile locked(mVolume.GetFolder().PathOf("locked.ind"), &owner);
  locked.Create(1024, 3, test::ByteOrderMark(KRN_ByteOrder::Foreign));
  test::MakeReadOnly(locked.GetPath());
  locked.Open();

  KRN_EmbededFile file(locked, kID);
  file.MoveToWritableVolume();
  file.Create();
  file.WriteNumber<uint16_t>(0, 0x0102);
  EXPECT_EQ(Stored(), (Bytes{2, 1}));
}

TEST(FileStream, StringsAreCountedInTheVolumesOrder) {
  for (const KRN_ByteOrder order : test::kBothByteOrders) {
    test::TestVolume volume(order);
    KRN_FileStream stream(*volume, kStructureStreamID);
    stream.Create();
    stream.Open();
    stream.WriteString("abc");
    stream.WriteString("");
    const Bytes count = order == KRN_ByteOrder::Native ? Bytes{3, 0, 0, 0} : Bytes{0, 0, 0, 3};
    EXPECT_EQ(test::ReadWholeFile(stream),
              (Bytes{count[0], count[1], count[2], count[3], 'a', 'b', 'c', 0, 0, 0, 0}));

    stream.WriteValue<uint32_t>(2);
    stream.WriteValue<uint8_t>('x');
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadString(), "abc");
    EXPECT_EQ(stream.ReadString(), "");
    EXPECT_ERROR(KRN_Error::AssertionFail, stream.ReadString());
    EXPECT_EQ(stream.GetPosition(), 15U);
    EXPECT_ERROR(KRN_Error::EndOfFile, stream.ReadString());
  }
}

}  // namespace
}  // namespace korrindel
