#include "fields/blob/blob_file.h"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/sets/bit_set.h"
#include "tests/kernel/expect_error.h"
#include "tests/kernel/volume_fixture.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using testing::ElementsAre;
using Bytes = std::vector<uint8_t>;

enum Word : uint32_t { kNext, kBackLink, kIndex, kBytesInBlock, kStoredLength };

// An open store in a volume of its own, and the values it should hold.
class Store {
 public:
  explicit Store(uint32_t blockSize = 128, KRN_ByteOrder order = KRN_ByteOrder::Native,
                 std::string_view key = "")
      : volume(order), mBlockSize(blockSize), mCiphers(key) {
    Reopen();
  }

  KRN_BLOBFile* operator->() { return file.get(); }

  void Reopen() {
    file.reset();
    volume.Reopen();
    file = std::make_unique<KRN_BLOBFile>(*volume, KRN_FileID{1, KRN_FileKind::BLOB}, mBlockSize);
    file->SetEncryption(mCiphers.encryption, mCiphers.decryption);
    file->Create();
    file->Open();
  }

  uint32_t Add(const Bytes& bytes) {
    const uint32_t first = file->WriteValue(bytes, 0, 0);
    EXPECT_TRUE(model.emplace(first, bytes).second);
    return first;
  }
  void Delete(uint32_t first) {
    file->DeleteValue(first);
    model.erase(first);
  }
  Bytes Read(uint32_t first) {
    Bytes bytes(file->GetStoredLength(first));
    file->ReadValue(bytes, first, 0);
    return bytes;
  }

  void Damage(uint32_t block, Word word, uint32_t value) {
    file->WriteNumber<uint32_t>(1024 + (block - 1) * mBlockSize + 4 * word, value);
  }

  // The lines for all values and the deleted list, without their indent.
  std::string Diagnose() {
    std::string report;
    KRN_BitSet visited(file->GetTotalBlockCount());
    bool sound = true;
    for (const auto& value : model)
      sound &= file->DiagnoseChain(report, true, value.first, visited);
    sound &= file->DiagnoseDeletedList(report, true, visited);
    EXPECT_EQ(sound, report.empty());
    if (sound && visited.CountBits() != visited.GetBitCount()) return "orphans";
    EXPECT_TRUE(sound || report.starts_with("\t\t\t\t\t"));
    std::erase(report, '\t');
    return report;
  }

  void Check() {
    ASSERT_EQ(Diagnose(), "");
    for (const auto& [first, bytes] : model) ASSERT_TRUE(Read(first) == bytes) << first;
  }

  test::TestVolume volume;
  std::unique_ptr<KRN_BLOBFile> file;
  std::map<uint32_t, Bytes> model;

 private:
  uint32_t mBlockSize;
  test::Ciphers mCiphers;
};

TEST(BLOBFile, StoresChainsAndReusesDeletedBlocksInTheirOrder) {
  for (const KRN_ByteOrder order : test::kBothByteOrders) {
    Store store(128, order);
    store.Add(Bytes(3 * 96, 1));  // blocks 1 to 3
    EXPECT_EQ(store.Add({}), 4);
    store.Delete(1);
    EXPECT_EQ(store.Add(Bytes(97, 2)), 1);
    store->SetOriginalLength(1, 500);
    EXPECT_EQ(store->GetOriginalLength(1), 500);

    Bytes expected(1024 + 4 * 128);
    const auto put = [&](size_t at, std::initializer_list<uint32_t> words) {
      for (const uint32_t word : words) KRN_Store<uint32_t>(&expected[(at += 4) - 4], word, order);
    };
    put(0, {128, 3});
    put(1024, {2, 1, 1, 96, 97, 500});
    put(1152, {0, 1, 2, 1});
    put(1408, {0, 4, 1});
    std::fill_n(&expected[1056], 96, 2);
    std::fill_n(&expected[1184], 96, 1);
    std::fill_n(&expected[1312], 96, 1);
    expected[1184] = 2;
    EXPECT_EQ(test::ReadWholeFile(*store.file), expected);

    store.Delete(4);
    EXPECT_EQ(store->GetLength(), 1024 + 2 * 128);
    EXPECT_EQ(store->GetFirstDeletedBlock(), 0);
  }
}

void ChangeAValue(Store& store, std::mt19937& random) {
  const uint32_t dataSize = store->GetBlockSize() - 32;
  const auto length = [&] { return random() % 4 * dataSize + random() % 2 * (random() % 200); };
  if (store.model.empty() || random() % 4 == 0) {
    store.Add(test::RandomBytes(random, length()));
    return;
  }

  auto& [first, value] = *std::next(store.model.begin(), random() % store.model.size());
  const uint32_t offset = random() % 2 ? value.size() : random() % (value.size() + 1);
  switch (random() % 4) {
    case 0:
      return store.Delete(first);
    case 1:
      value.resize(length());
      return store->ResizeValue(first, value.size());
    case 2: {
      Bytes part(random() % (value.size() - offset + 1));
      store->ReadValue(part, first, offset);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), value.begin() + offset));
      return;
    }
    default:
      const Bytes part = test::RandomBytes(random, length());
      EXPECT_EQ(store->WriteValue(part, first, offset), first);
      value.resize(std::max(value.size(), offset + part.size()));
      std::copy(part.begin(), part.end(), value.begin() + offset);
  }
}

TEST(BLOBFile, AgreesWithAMap) {
  std::mt19937 random(7);
  for (const uint32_t blockSize : {128, 1000, 1024}) {
    for (const char* key : {"", "a key"}) {
      SCOPED_TRACE(std::to_string(blockSize) + key);
      Store store(blockSize, test::kBothByteOrders[(blockSize == 1000) == (*key == 0)], key);
      for (int step = 0; step < 1000; ++step) {
        ChangeAValue(store, random);
        if (step % 10 != 0) continue;
        store.Reopen();
        if (step % 50 != 0) continue;
        ASSERT_NO_FATAL_FAILURE(store.Check());
      }
      while (!store.model.empty()) store.Delete(store.model.begin()->first);
      store.Reopen();
      EXPECT_EQ(store->GetLength(), 1024);
      EXPECT_EQ(store->GetFirstDeletedBlock(), 0);
    }
  }
}

TEST(BLOBFile, RefusesOffsetsBeyondTheValue) {
  Store store;
  const uint32_t first = store.Add(Bytes(100, 1));
  Bytes two(2);
  EXPECT_ERROR(KRN_Error::OffsetPastEnd, store->WriteValue(two, 0, 1));
  EXPECT_ERROR(KRN_Error::OffsetPastEnd, store->WriteValue(two, first, 101));
  EXPECT_ERROR(KRN_Error::OffsetPastEnd, store->WriteValue(two, first, UINT32_MAX));
  EXPECT_ERROR(KRN_Error::OffsetPastEnd, store->ReadValue(two, first, 99));
  EXPECT_ERROR(KRN_Error::OffsetPastEnd, store->ReadValue(two, first, UINT32_MAX));
  store.Check();
}

TEST(BLOBFile, LoadsADiskFileBehindEightyEightZeros) {
  Store store;
  std::mt19937 random(1);
  const std::string path = store.volume.GetFolder().PathOf("source");
  EXPECT_ERROR(KRN_Error::SystemFileNotFound, store->ReadFromDiskFile(path, 0));

  uint32_t first = 0;
  for (const size_t size : {150000, 10, 0}) {
    Bytes bytes = test::RandomBytes(random, size);
    test::WriteFileBytes(path, bytes);
    first = store->ReadFromDiskFile(path, first);
    bytes.insert(bytes.begin(), 88, 0);
    store.model = {{1, bytes}};
    store.Check();
  }
}

TEST(BLOBFile, AFailedWriteLeavesSoundChains) {
  std::mt19937 random(2);
  const Bytes large = test::RandomBytes(random, 400000);
  for (uint64_t write = 1; write <= 8; ++write) {
    Store store(1000);
    const uint32_t hole = store.Add(Bytes(150000));
    const uint32_t first = store.Add({});
    store.Delete(hole);

    test::FileFaults faults;
    faults.FailOnce(platform::FileOperation::Write, write);
    EXPECT_ERROR(KRN_Error::SystemDiskFull, store->WriteValue(large, 0, 0));
    store.Check();

    faults.FailOnce(platform::FileOperation::Write, write);
    EXPECT_ERROR(KRN_Error::SystemDiskFull, store->WriteValue(large, first, 0));
    store.model[first].assign(large.begin(), large.begin() + store->GetStoredLength(first));
    store.Check();
    while (!store.model.empty()) store.Delete(store.model.begin()->first);
    EXPECT_TRUE(store->IsEmpty());
  }
}

// The blocks of a deleted value at the end of the store are cut off only once the deletion is
// stored, which a full disk can keep from the store by failing a file written before it.
TEST(BLOBFile, TheBlocksOfADeletedLastValueStayUntilTheDeletionIsStored) {
  Store store;
  store.Add(Bytes(300, 1));
  const uint32_t last = store.Add(Bytes(300, 2));
  KRN_MainCache->FlushAll();
  KRN_EmbededFile map(*store.volume, {2, KRN_FileKind::Data});
  map.SetWriteOrder(KRN_WriteOrder::StoreMaps);
  map.Create();

  test::FileFaults faults;
  faults.LimitFileSize(platform::GetFileSize(store.volume->GetPath()));
  map.WriteTo(0, Bytes(4096, 3));
  store->DeleteValue(last);
  EXPECT_ERROR(KRN_Error::SystemDiskFull, KRN_MainCache->FlushAll());
  faults.Heal();
  map.DiscardCachedBlocks();
  store->DiscardCachedBlocks();
  store.Reopen();
  store.Check();
}

TEST(BLOBFile, DamagedChainsAreRefusedAndReported) {
  const std::string shared =
      " already belong to OTHER record.Probably developer forget call SetBlank() before "
      "AddRecord().\n";
  const struct {
    uint32_t block;
    Word word;
    uint32_t value;
    KRN_Error error;
    std::string lines;
  } kCases[] = {
      {2, kBytesInBlock, 97, KRN_Error::FieldError,
       "Block 2 has wrong mBytesInBlock must be <= 96 in fact 97\n"},
      {1, kIndex, 0, KRN_Error::FieldError, "Block 1 has wrong mIndex must be 1 in fact 0\n"},
      {2, kNext, 1, KRN_Error::FieldError, "Block 1" + shared},
      {2, kNext, 4, KRN_Error::FieldError,
       "Block 4 has wrong mIndex must be 3 in fact 1\n"
       "Block 4 has wrong mFirstBlock must be 1 in fact 4\n"
       "Block 4 has wrong mBytesInBlock must be 96 in fact 0\nBlock 4" +
           shared},
      {2, kNext, 5, KRN_Error::EndOfFile,
       "Block 5 has end after EOF file length is 1536 but block end is 1663\n"},
      {2, kNext, 6, KRN_Error::EndOfFile,
       "Block 6 has beging after EOF file length is 1536 but block beging is 1664\n"},
  };
  for (const auto& c : kCases) {
    Store store;
    store.Add(Bytes(3 * 96));
    store.Add({});
    store.Damage(c.block, c.word, c.value);
    const Bytes before = test::ReadWholeFile(*store.file);
    EXPECT_ERROR(c.error, store.Read(1)) << c.lines;
    EXPECT_ERROR(c.error, store->DeleteValue(1)) << c.lines;
    EXPECT_ERROR(c.error, store->ResizeValue(1, 1)) << c.lines;
    EXPECT_EQ(test::ReadWholeFile(*store.file), before);
    EXPECT_EQ(store.Diagnose(), c.lines);
  }

  Store store;
  store.Add(Bytes(100));
  store.Damage(1, kNext, 0);  // a length that the first block cannot hold alone
  EXPECT_ERROR(KRN_Error::FieldError, store.Read(1));
  store.Damage(1, kStoredLength, UINT32_MAX);
  EXPECT_ERROR(KRN_Error::FieldError, store->GetStoredLength(1));
  store->WriteNumber<uint32_t>(0, 32);
  EXPECT_ERROR(KRN_Error::FieldError, store.Reopen());
  EXPECT_FALSE(store->IsOpen());
}

// A damaged block size would make a new value take gigabytes, and put its block over old ones.
TEST(BLOBFile, ABlockSizeThatTheLengthDoesNotBearIsRefusedUnchanged) {
  constexpr uint32_t kNone = 0;
  const struct {
    uint32_t blockSize;
    const char* key;
    uint32_t refused;  // kNone when the store opens
  } kCases[] = {
      {0xAB000080, "", 1},       // far beyond the three blocks that follow the header
      {768, "", 1},              // beyond them too
      {129, "", 1},              // does not divide them
      {64, "", 1},               // below the smallest segment size
      {33, "", 1},               // leaves one byte of data
      {384, "", kNone},          // one whole block
      {129, "a key", kNone},     // an encrypted store ends in padding
      {0xAB000080, "a key", 1},  // beyond the 1024 bytes that follow its header
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.blockSize) + c.key);
    Store store(128, KRN_ByteOrder::Native, c.key);
    for (int i = 0; i < 3; ++i) store.Add(Bytes(96, static_cast<uint8_t>(i + 1)));
    store->WriteNumber<uint32_t>(0, c.blockSize);
    store->Close();
    const Bytes before = store.volume.ReadRaw();
    if (c.refused == kNone) {
      store.Reopen();
      EXPECT_EQ(store->GetBlockSize(), c.blockSize);
    } else {
      EXPECT_ERROR(KRN_Error::FieldError, store.Reopen());
      EXPECT_FALSE(store->IsOpen());
    }
    EXPECT_EQ(store.volume.ReadRaw(), before);
  }
}

// Blocks that the store does not count may hold values that damage hides, so no new block goes
// over more of them than one block that a crash left without its header.
TEST(BLOBFile, NoNewBlockGoesOverBlocksThatAreNotCounted) {
  for (const uint32_t hidden : {1, 2, 3}) {
    SCOPED_TRACE(hidden);
    Store store;
    for (int i = 0; i < 3; ++i) store.Add(Bytes(96, static_cast<uint8_t>(i + 1)));
    for (uint32_t block = 4 - hidden; block <= 3; ++block) store.Damage(block, kIndex, 0);
    store.Reopen();
    EXPECT_EQ(store->GetTotalBlockCount(), 3 - hidden);
    std::string report;
    const Bytes before = test::ReadWholeFile(*store.file);
    if (hidden == 1) {
      EXPECT_TRUE(store->DiagnoseLength(report));
      EXPECT_EQ(store->WriteValue(Bytes(10, 9), 0, 0), 3);
      EXPECT_EQ(store->GetLength(), before.size());
      continue;
    }
    EXPECT_ERROR(KRN_Error::FieldError, store->WriteValue(Bytes(10, 9), 0, 0));
    EXPECT_EQ(test::ReadWholeFile(*store.file), before);
    EXPECT_FALSE(store->DiagnoseLength(report));
    EXPECT_EQ(report, "(!) BLOB file has " + std::to_string(hidden * 128) +
                          " bytes after its last block of 128 bytes.\n");
  }
}

// Which block size a store without blocks has matters to no value, so the first one takes the
// field's own rather than a damaged one.
TEST(BLOBFile, AStoreWithoutBlocksTakesTheFieldsBlockSizeWhenTheHeadersIsLarger) {
  for (const uint32_t header : {0xAB000080u, 1024u, 64u}) {
    SCOPED_TRACE(header);
    Store store(128);
    store->WriteNumber<uint32_t>(0, header);
    if (header < 128) {
      EXPECT_ERROR(KRN_Error::FieldError, store.Reopen());
      continue;
    }
    store.Reopen();
    store.Add(Bytes(10, 1));
    EXPECT_EQ(store->GetLength(), 1024 + 128);
    EXPECT_EQ(store->ReadNumber<uint32_t>(0), 128);
    store.Reopen();
    store.Check();
  }
}

TEST(BLOBFile, TheDeletedListIsCheckedAndRepaired) {
  Store store;
  store.Add(Bytes(3 * 96));
  store.Add({});
  store.Delete(1);
  EXPECT_ERROR(KRN_Error::FieldError, store->DeleteValue(1));

  store.Damage(3, kBackLink, 0);
  EXPECT_EQ(store.Diagnose(), "Deleted block 3 has wrong mPrevBlock must be 2 in fact 0\n");
  // A head beyond the file, and a deleted block at its end that has no back link.
  store->WriteNumber<uint32_t>(4, 99);
  store->SetLength(1024 + 5 * 128);
  store.Damage(3, kNext, 5);
  store.Reopen();
  store->RepairDeletedList();
  store.Check();
  EXPECT_THAT((std::vector{store->GetFirstDeletedBlock(), store->GetTotalBlockCount()}),
              ElementsAre(1, 4));
  EXPECT_EQ(store->GetLength(), 1024 + 4 * 128);

  store.Damage(3, kNext, 2);
  EXPECT_EQ(store.Diagnose(), "Deleted block 2 has wrong mPrevBlock must be 3 in fact 1\n");
  EXPECT_ERROR(KRN_Error::FieldError, store->RepairDeletedList());
  EXPECT_ERROR(KRN_Error::FieldError, store.Add(Bytes(1000)));
}

// The header and the blocks of a store reach the disk apart. A failure can so store the blocks of
// a freed value in their deleted form, linked to each other and to the old head of the list, while
// the header still names that head or none; or store a block that a value took from the list while
// the header still names it. Given the chains of the values, an open after such a failure makes the
// list anew of all other blocks, and cuts off those at the end.
TEST(BLOBFile, BlocksFreedOrTakenWithoutTheHeaderAreReclaimed) {
  const struct {
    bool hasList;        // of one block, 3, before the value was freed
    bool atEnd;          // the half-freed value is the last one
    bool linkedToHead;   // its last block names the list's old head
    bool headLinksBack;  // and the old head names it back
    bool headTaken;      // the header names block 4, which a value took
  } kCases[] = {{false, true, false, false, false},  {true, true, false, false, false},
                {true, true, true, false, false},    {true, true, true, true, false},
                {false, false, false, false, false}, {true, false, true, true, false},
                {true, true, false, false, true},    {false, false, false, false, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.hasList << c.atEnd << c.linkedToHead << c.headLinksBack << c.headTaken);
    Store store;
    store.Add(Bytes(2 * 96, 1));                        // blocks 1 and 2
    const uint32_t head = store.Add({});                // 3
    store.Add(Bytes(10, 2));                            // 4
    const uint32_t lost = store.Add(Bytes(8 * 96, 3));  // 5 to 12
    if (!c.atEnd) store.Add(Bytes(96, 4));              // 13
    if (c.hasList) store.Delete(head);
    for (uint32_t block = lost; block < lost + 8; ++block) {
      const bool isLast = block == lost + 7;
      store.Damage(block, kNext, isLast ? (c.linkedToHead ? head : 0) : block + 1);
      store.Damage(block, kBackLink, block == lost ? 0 : block - 1);
      store.Damage(block, kIndex, 0);
      store.Damage(block, kBytesInBlock, 0);
      store.Damage(block, kStoredLength, 0);
    }
    if (c.headLinksBack) store.Damage(head, kBackLink, lost + 7);
    if (c.headTaken) store->WriteNumber<uint32_t>(4, 4);
    store.model.erase(lost);
    store.Reopen();
    std::string report;
    EXPECT_TRUE(store.Diagnose() != "" || !store->DiagnoseLength(report));

    // What an open does after a failed write.
    KRN_BitSet held(store->GetTotalBlockCount());
    for (const auto& value : store.model) {
      ASSERT_TRUE(store->DiagnoseChain(report, false, value.first, held));
    }
    store->FreeBlocksOutside(held);
    store.Check();
    EXPECT_EQ(store->GetTotalBlockCount(), c.atEnd ? 4 : 13);
    EXPECT_EQ(store->GetLength(), 1024 + store->GetTotalBlockCount() * 128);
    EXPECT_EQ(store.Add(Bytes(96, 5)), c.hasList ? head : lost);
    store.Reopen();
    store.Check();
    while (!store.model.empty()) store.Delete(store.model.begin()->first);
    EXPECT_TRUE(store->IsEmpty());
  }
}

// Until then, the half-freed blocks at the end are cut off with the next deleted ones, and the list
// keeps its links: of the blocks that name each other, only those that the list names back are its.
TEST(BLOBFile, HalfFreedBlocksAtTheEndAreCutOffWithoutTouchingTheList) {
  Store store;
  store.Add(Bytes(2 * 96, 1));                        // blocks 1 and 2
  const uint32_t head = store.Add({});                // 3
  const uint32_t next = store.Add(Bytes(10, 2));      // 4
  store.Add(Bytes(10, 3));                            // 5
  const uint32_t lost = store.Add(Bytes(8 * 96, 4));  // 6 to 13
  store.Delete(head);
  for (uint32_t block = lost; block < lost + 8; ++block) {
    store.Damage(block, kNext, block == lost + 7 ? head : block + 1);
    store.Damage(block, kBackLink, block == lost ? 0 : block - 1);
    store.Damage(block, kIndex, 0);
  }
  store.Damage(head, kBackLink, lost + 7);
  store.model.erase(lost);
  store.Delete(next);
  EXPECT_EQ(store->GetTotalBlockCount(), 5);
  store.Check();
  EXPECT_EQ(store.Add(Bytes(96, 5)), next);
  EXPECT_EQ(store.Add(Bytes(96, 6)), head);
  store.Check();
}

// Whatever the damage, the store fails with its errors and takes no harm of its own.
TEST(BLOBFile, RandomDamageGivesErrorsAndNoCrash) {
  for (uint32_t blockSize : {128u, 1000u}) {
    test::TestVolume volume;
    std::mt19937 r(blockSize);
    std::vector<uint32_t> values;
    Bytes sound;
    {
      KRN_BLOBFile file(*volume, {1, KRN_FileKind::BLOB}, blockSize);
      file.Create();
      file.Open();
      for (int i = 0; i < 20; ++i)
        values.push_back(file.WriteValue(test::RandomBytes(r, r() % 2000), 0, 0));
      file.DeleteValue(values[3]);
      file.DeleteValue(values[7]);
      file.Flush();
      sound = test::ReadWholeFile(file);
      file.Close();
    }
    for (int round = 0; round < 1000; ++round) {
      {
        KRN_EmbededFile file(*volume, {1, KRN_FileKind::BLOB});
        file.Open();
        file.SetLength(0);
        Bytes bytes = sound;
        for (int i = 0; i < 1 + int(r() % 3); ++i) {
          const size_t block = r() % ((bytes.size() - 1024) / blockSize);
          const size_t at = r() % 10 == 0 ? r() % 8 : 1024 + block * blockSize + r() % 24;
          bytes[at] = r() % 3 == 0 ? 0xFF : static_cast<uint8_t>(r() % 40);
        }
        file.WriteTo(0, bytes);
        file.Flush();
        file.Close();
      }
      KRN_BLOBFile file(*volume, {1, KRN_FileKind::BLOB}, blockSize);
      try {
        file.Open();
      } catch (const xKRN_Exception&) {
        continue;
      }
      std::string report;
      try {
        KRN_BitSet visited(file.GetTotalBlockCount());
        for (uint32_t v : values) file.DiagnoseChain(report, true, v, visited);
        file.DiagnoseDeletedList(report, true, visited);
      } catch (const xKRN_Exception&) {
      }
      for (uint32_t v : values) {
        try {
          Bytes content(file.GetStoredLength(v));
          file.ReadValue(content, v, 0);
          if (r() % 3 == 0) file.ResizeValue(v, r() % 3000);
          if (r() % 3 == 0) file.WriteValue(Bytes(r() % 500, 2), v, r() % 100);
          if (r() % 5 == 0) file.DeleteValue(v);
          if (r() % 5 == 0) file.WriteValue(Bytes(r() % 500, 3), 0, 0);
        } catch (const xKRN_Exception&) {
        }
      }
      try {
        file.RepairDeletedList();
        file.FindFirstUnusedBlock();
      } catch (const xKRN_Exception&) {
      }
      try {
        file.Close();
      } catch (const xKRN_Exception&) {
      }
    }
  }
}

}  // namespace
}  // namespace korrindel
