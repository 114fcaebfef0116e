#include "kernel/database/bit_set_file.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <random>
#include <span>
#include <vector>

#include "kernel/database/ulong_file.h"
#include "kernel/sets/bit_set.h"
#include "tests/kernel/volume_fixture.h"

namespace korrindel {
namespace {

using testing::ElementsAre;

constexpr KRN_FileID kID{1, KRN_FileKind::NullMap};

TEST(BitSetFile, StoresTheLowBitFirstBehindItsHeader) {
  test::TestVolume volume(KRN_ByteOrder::Foreign);
  KRN_BitSetFile file(*volume, kID, 2);
  file.Create();
  const KRN_FileCloser open(file);
  EXPECT_THAT((std::vector{file.FirstSet(), file.LastSet(), file.FirstClear()}), testing::Each(0));

  file.SetBit(0, true);
  file.SetBit(7, true);
  EXPECT_THAT(test::ReadWholeFile(file), ElementsAre(0, 0, 0x40));
  file.SetBit(8, true);
  EXPECT_THAT(test::ReadWholeFile(file), ElementsAre(0, 0, 0xC0, 0));
  file.SetBit(9, true);
  file.Resize(8);
  EXPECT_THAT(test::ReadWholeFile(file), ElementsAre(0, 0, 0xC0));
  file.Resize(9);
  EXPECT_THAT(test::ReadWholeFile(file), ElementsAre(0, 0, 0xC0, 0));
  file.Resize(0);
  EXPECT_THAT(test::ReadWholeFile(file), ElementsAre(0, 0));
}

// Index 0 stands for no record.
class BitModel {
 public:
  uint32_t GetBitCount() const { return static_cast<uint32_t>(mBits.size() - 1); }
  bool Test(RecID record) const { return record < mBits.size() && mBits[record]; }
  void Resize(uint32_t records) { mBits.resize(RoundUp(records, 8) + 1); }
  void Set(RecID record, bool on) {
    if (record >= GetBitCount()) Resize(record + 1);
    mBits[record] = on;
  }
  RecID Find(RecID from, int step, bool wanted) const {
    for (RecID record = from + step; record >= 1 && record < mBits.size(); record += step) {
      if (mBits[record] == wanted) return record;
    }
    return kNoRecord;
  }

 private:
  std::vector<bool> mBits{false};
};

// With a header of 3 bytes the bitmap's words lie across the cache's blocks.
class BitSetFileWithHeader : public testing::TestWithParam<uint16_t> {};

TEST_P(BitSetFileWithHeader, AgreesWithAVectorOfBool) {
  test::TestVolume volume;
  KRN_BitSetFile file(*volume, kID, GetParam());
  file.Create();
  file.Open();
  BitModel model;
  std::mt19937 random(1);

  for (int step = 0; step < 1500; ++step) {
    const RecID record = 1 + random() % (step < 1000 ? 300 : 12000);
    if (random() % 20 == 0) {
      file.Resize(record);
      model.Resize(record);
    } else if (step == 700) {
      file.Delete();
      file.Create();
      file.Open();
      model = {};
    } else {
      // Long runs of set bits make the search for a clear one cross words.
      const bool on = random() % 3 != 0;
      const RecID first = on && random() % 4 == 0 ? 1 + random() % 2 * (record / 2) : record;
      for (RecID r = first; r <= std::min(record, first + 200); ++r) {
        file.SetBit(r, on);
        model.Set(r, on);
      }
    }
    if (random() % 3 == 0) {
      // A run of bits at once, from any record on, with words to spare or too few.
      const RecID from = 1 + random() % (model.GetBitCount() + 70);
      const uint32_t count = random() % 300;
      std::vector<uint64_t> words(random() % 7);
      for (uint64_t& word : words) {
        const uint64_t kinds[] = {0, ~uint64_t{0}, random() * uint64_t{random()}};
        word = kinds[random() % 3];
      }
      file.WriteBits(from, count, words);
      for (uint32_t i = 0; i < count; ++i) {
        model.Set(from + i, i / 64 < words.size() && (words[i / 64] >> i % 64 & 1) != 0);
      }
    }

    ASSERT_EQ(file.GetByteCount() * 8, model.GetBitCount());
    // What the file knows to be set is.
    const RecID firstClear = model.Find(0, 1, false);
    ASSERT_LE(file.GetAllSetUpTo(), firstClear == kNoRecord ? model.GetBitCount() : firstClear - 1);
    ASSERT_EQ(file.FirstClear(), firstClear);
    ASSERT_EQ(file.FirstSet(), model.Find(0, 1, true));
    ASSERT_EQ(file.LastSet(), model.Find(model.GetBitCount() + 1, -1, true));
    const RecID probe = random() % (model.GetBitCount() + 2);
    ASSERT_EQ(file.TestBit(probe), model.Test(probe));
    ASSERT_EQ(file.FindPrev(probe), model.Find(probe, -1, true));
    // A search above that stops at a record of its own.
    const RecID last = probe + random() % 400;
    const RecID nextUpToLast = model.Find(probe, 1, true);
    ASSERT_EQ(file.FindNext(probe, last), nextUpToLast <= last ? nextUpToLast : kNoRecord);
    file.SeekBit(probe);
    const RecID next = file.NextSet();
    ASSERT_EQ(next, model.Find(probe, 1, true));
    ASSERT_EQ(file.PrevSet(), model.Find(std::max(next, probe), -1, true));

    // Words of bits from any record on, also past the end of the bitmap; and the bits of records
    // that lie close together, or far apart.
    const RecID first = 1 + random() % (model.GetBitCount() + 70);
    const uint32_t count = random() % 300;
    std::vector<uint64_t> words{0xFF};
    file.ReadBits(first, count, words);
    ASSERT_EQ(words.size(), (count + 63) / 64);
    for (uint32_t i = 0; i < 64 * words.size(); ++i) {
      const bool expected = i < count && model.Test(first + i);
      ASSERT_EQ((words[i / 64] >> i % 64 & 1) != 0, expected) << first << " + " << i;
    }
    std::vector<RecID> records(random() % 40);
    const uint32_t spread = random() % 2 ? 64 : 100'000;
    for (RecID& record : records) record = first + random() % spread;
    std::vector<size_t> found;
    file.FindSetBits(records, [&](size_t i) { found.push_back(i); });
    std::vector<size_t> expected;
    for (size_t i = 0; i < records.size(); ++i) {
      if (model.Test(records[i])) expected.push_back(i);
    }
    ASSERT_EQ(found, expected);
  }

  const auto set = file.ReadBitSet();
  ASSERT_EQ(set->GetBitCount(), model.GetBitCount());
  for (RecID r = 1; r <= model.GetBitCount(); ++r) ASSERT_EQ(set->Contains(r), model.Test(r));
}

INSTANTIATE_TEST_SUITE_P(BitSetFile, BitSetFileWithHeader, testing::Values(8, 3));

// A bit is read from the block last used where that holds it, and from the cache otherwise: over
// blocks that are dirty, written back or read again from the disk, with the file open or closed,
// and past its end, where every bit is clear.
TEST(BitSetFile, TestsEachBitWhereverItsBlockLies) {
  constexpr RecID kRecords = 40'000;  // across several blocks of the cache
  constexpr uint16_t kHeader = 5;
  test::TestVolume volume;
  std::mt19937 random(7);
  BitModel model;
  {
    KRN_BitSetFile file(*volume, kID, kHeader);
    file.Create();
    const KRN_FileCloser open(file);
    for (RecID record = 1; record <= kRecords; ++record) {
      const bool on = random() % 3 == 0;
      file.SetBit(record, on);
      model.Set(record, on);
    }
    file.Flush();
  }
  const auto agrees = [&](KRN_BitSetFile& file) {
    // Far apart, so that the block last used seldom holds the next bit.
    for (int probe = 0; probe < 2000; ++probe) {
      const RecID record = probe % 4 == 0 ? random() % (kRecords + 2000) : random() % 64;
      const RecID far = kRecords - record % kRecords;
      ASSERT_EQ(file.TestBit(record), model.Test(record)) << record;
      ASSERT_EQ(file.TestBit(far), model.Test(far)) << far;
    }
  };
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "read from the disk" : "cached");
    if (reopened) volume.Reopen();
    KRN_BitSetFile file(*volume, kID, kHeader);
    agrees(file);
    file.Open();
    agrees(file);
    file.Close();
    agrees(file);
  }
}

// A search that finds no set bit lists what it read as clear, so that the next one passes over it;
// every way of changing the map after that must be seen by the next search.
TEST(BitSetFile, FindsWhatEachChangeSetsAfterASearchFoundNone) {
  constexpr RecID kRecords = 300'000;  // across several blocks of the cache
  constexpr RecID kSet = 250'001;
  struct Change {
    const char* name;
    std::function<void(KRN_BitSetFile&)> make;
  };
  const Change changes[] = {
      {"one bit", [](KRN_BitSetFile& file) { file.SetBit(kSet, true); }},
      {"a run of bits",
       [](KRN_BitSetFile& file) {
         const uint64_t words[] = {0, uint64_t{1} << 5};
         file.WriteBits(kSet - 69, 128, words);
       }},
      {"a byte written",
       [](KRN_BitSetFile& file) { file.WriteTo((kSet - 1) / 8, AsBytes("\x01")); }},
      {"cut and grown again",
       [](KRN_BitSetFile& file) {
         file.Resize(kSet - 100);
         file.SetBit(kSet, true);
       }},
      {"its blocks discarded",
       [](KRN_BitSetFile& file) {
         file.SetBit(kSet, true);
         file.Flush();
         file.DiscardCachedBlocks();
       }},
      {"made anew",
       [](KRN_BitSetFile& file) {
         file.Delete();
         file.Create();
         file.Open();
         file.SetBit(kSet, true);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    test::TestVolume volume;
    KRN_BitSetFile file(*volume, kID);
    file.Create();
    file.Open();
    file.Resize(kRecords);
    for (int twice = 0; twice < 2; ++twice) {
      ASSERT_EQ(file.FindNext(kNoRecord), kNoRecord);
      ASSERT_EQ(file.FindNext(kSet / 2, kRecords), kNoRecord);
    }
    change.make(file);
    EXPECT_EQ(file.FindNext(kNoRecord), kSet);
    EXPECT_EQ(file.FindNext(kSet / 2), kSet);
    EXPECT_EQ(file.FindNext(kSet / 2, kSet - 1), kNoRecord);
    EXPECT_EQ(file.FindNext(kSet), kNoRecord);
    file.Close();
  }
}

// A table whose records are appended all at once, as a result table's are, then finds each of them
// without reading its bit.
TEST(BitSetFile, KnowsTheRunsSetAtOnceThatFollowThoseKnownSet) {
  test::TestVolume volume;
  KRN_BitSetFile file(*volume, kID);
  file.Create();
  const KRN_FileCloser open(file);
  const uint64_t set[] = {~uint64_t{0}, ~uint64_t{0}};
  const uint64_t clear[] = {0, 0};
  struct Run {
    RecID first;
    uint32_t count;
    const uint64_t* words;
    RecID knownAfter;
  };
  const Run runs[] = {
      {1, 100, set, 100},  {101, 28, set, 128}, {140, 10, set, 128},  // not behind those known
      {129, 11, set, 139}, {50, 10, clear, 49}, {60, 90, set, 49},
      {50, 10, set, 59},   {1, 128, set, 128},
  };
  for (const Run& run : runs) {
    file.WriteBits(run.first, run.count, std::span(run.words, 2));
    EXPECT_EQ(file.GetAllSetUpTo(), run.knownAfter) << run.first << " + " << run.count;
  }
}

TEST(ULongFile, KeepsNativeEntriesAndCutsFromARecordOn) {
  test::TestVolume volume(KRN_ByteOrder::Foreign);
  KRN_ULongFile file(*volume, {1, KRN_FileKind::RecordLocks});
  file.Create();
  const KRN_FileCloser open(file);
  file.SetEntry(2, 0x0102);
  file.SetEntry(10, 7);
  EXPECT_EQ(file.GetEntry(10), 7);

  for (const RecID record : {3, 5, 0}) file.TruncateAt(record);
  EXPECT_THAT(test::ReadWholeFile(file), ElementsAre(0, 0, 0, 0, 2, 1, 0, 0));
  EXPECT_EQ(file.GetEntry(10), 0);
}

}  // namespace
}  // namespace korrindel
