#include "kernel/cache/cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kernel/file/file_win.h"
#include "platform/system.h"
#include "tests/kernel/expect_error.h"
#include "tests/kernel/volume_fixture.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using Operation = platform::FileOperation;
using Events = std::vector<KRN_BlockEvent>;

// Holds one block, and records what it hears.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final; the base one is protected
struct Pin final : KRN_BlockLocker {
  explicit Pin(KRN_Block& pinned) : block(&pinned) { pinned.Lock(*this); }
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
  ~Pin() {
    if (block) block->Unlock();
  }
  void OnBlockEvent(KRN_BlockEvent event, KRN_Block&) override {
    events.push_back(event);
    if (event == KRN_BlockEvent::Released) block = nullptr;
  }

  KRN_Block* block;
  Events events;
};

// A file of random bytes, four times as large as the cache.
class CacheTest : public testing::Test {
 protected:
  CacheTest() {
    test::WriteFileBytes(mFile.GetPath(), mContent);
    mFile.Open();
  }

  KRN_Block& Chunk(uint64_t index) { return mCache.GetBlockExact(mFile, index * 1024, 1024); }
  bool HasContent(const KRN_Block& block) const {
    return std::equal(block.GetData(), block.At(block.GetEnd()), &mContent[block.GetPosition()]);
  }

  test::TempFolder mFolder;
  test::ScopedCaches mCaches;
  KRN_Cache& mCache = *KRN_MainCache;
  std::mt19937 mRandom{1};
  std::vector<uint8_t> mContent = test::RandomBytes(mRandom, 4 * kMinMainCacheSize);
  KRN_FileWin mFile{mFolder.PathOf("file")};
  test::FileFaults mFaults;
};

TEST(Caches, TheMainCacheIsSizedBetweenItsLimits) {
  const uint32_t limit = platform::GetPhysicalMemorySize() / 8;
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, limit}, {1, 102400}, {200000, 200000}, {UINT32_MAX, limit}};
  for (const auto& [requested, size] : cases) {
    const test::ScopedCaches caches(requested);
    KRN_CreateCaches(150000);
    EXPECT_EQ(KRN_MainCache->GetSize(), size);
    EXPECT_EQ(KRN_SmallCache->GetSize(), 34944U);
  }
  EXPECT_ERROR(KRN_Error::CacheNotExists, KRN_FileWin("file").Write(AsBytes("x")));
}

TEST_F(CacheTest, TheLeastRecentlyUsedUnpinnedBlockGoesFirst) {
  Pin pin(Chunk(0));
  for (uint64_t i = 1; i < 93; ++i) Chunk(i);
  EXPECT_EQ(mCache.GetBytesInUse(), 93U * 1092);
  Chunk(1);
  Chunk(93);

  const uint64_t loads = mFaults.GetCount(Operation::Read);
  for (const uint64_t kept : {0, 1, 3}) Chunk(kept);
  EXPECT_EQ(mFaults.GetCount(Operation::Read), loads);
  Chunk(2);
  EXPECT_EQ(mFaults.GetCount(Operation::Read), loads + 1);
  EXPECT_EQ(pin.events, Events());
}

// Once the cache is full, a scan of a file that it cannot hold passes through a few blocks:
// another file's blocks and the start of the scan stay cached, and a byte written before the scan,
// still dirty, reads as it was written.
TEST_F(CacheTest, AScanOfAFileLargerThanTheCacheKeepsWhatTheCacheHeld) {
  KRN_FileWin other(mFolder.PathOf("other"));
  const std::vector<uint8_t> otherContent = test::RandomBytes(mRandom, 20000);
  test::WriteFileBytes(other.GetPath(), otherContent);
  other.Open();
  std::vector<uint8_t> otherRead(otherContent.size());
  other.ReadFrom(0, otherRead);
  const uint64_t changed = 300000;
  mFile.WriteTo(changed, {&++mContent[changed], 1});

  for (int scan = 0; scan < 3; ++scan) {
    std::vector<uint8_t> read(mContent.size());
    for (size_t at = 0; at < read.size(); at += 992) {
      mFile.ReadFrom(at, std::span(read).subspan(at, std::min<size_t>(992, read.size() - at)));
    }
    ASSERT_EQ(read, mContent);

    const uint64_t loads = mFaults.GetCount(Operation::Read);
    other.ReadFrom(0, otherRead);
    EXPECT_EQ(otherRead, otherContent);
    std::vector<uint8_t> start(40000);
    mFile.ReadFrom(0, start);
    EXPECT_TRUE(std::equal(start.begin(), start.end(), mContent.begin()));
    EXPECT_EQ(mFaults.GetCount(Operation::Read), loads);
  }
}

// Seeded hits, misses, pins and releases over files of one chunk each, against a plain list in
// the order of use: after every step the cache holds exactly the files that the list keeps. An
// eviction takes the oldest unpinned block, and the pinned ones it passes over become the newest.
TEST(Cache, EvictsInTheOrderOfUse) {
  const test::TempFolder folder;
  const test::ScopedCaches caches;
  KRN_Cache& cache = *KRN_MainCache;
  constexpr size_t kFileCount = 130;
  constexpr size_t kCapacity = 93;  // blocks of one chunk in the smallest cache
  std::deque<KRN_FileWin> files;
  for (size_t i = 0; i < kFileCount; ++i) {
    files.emplace_back(folder.PathOf("f" + std::to_string(i)));
    test::WriteFileBytes(files.back().GetPath(), std::vector<uint8_t>(1024, uint8_t(i)));
    files.back().Open();
  }

  std::vector<size_t> model;  // oldest first
  std::deque<Pin> pins;
  std::deque<size_t> pinned;  // the files of the pins
  const auto isPinned = [&](size_t file) {
    return std::ranges::find(pinned, file) != pinned.end();
  };
  const auto use = [&](size_t file) {
    const auto held = std::ranges::find(model, file);
    if (held == model.end() && model.size() == kCapacity) {
      while (isPinned(model.front())) std::rotate(model.begin(), model.begin() + 1, model.end());
      model.erase(model.begin());
    } else if (held != model.end()) {
      model.erase(held);
    }
    model.push_back(file);
  };

  std::mt19937 random(5);
  for (int step = 0; step < 20000; ++step) {
    const size_t file = random() % (step % 2000 < 1000 ? kFileCount : kCapacity / 2);
    KRN_FileWin& chosen = files[file];
    switch (random() % 16) {
      case 0:
        if (pins.size() < 3 && !isPinned(file)) {
          pins.emplace_back(cache.GetBlockExact(chosen, 0, 1024));
          pinned.push_back(file);
          use(file);
        } else {
          pins.pop_front();
          pinned.pop_front();
        }
        break;
      case 1:
        if (chosen.HasCachedBlocks() && !isPinned(file)) {
          cache.Free(cache.GetBlockExact(chosen, 0, 1024));
          std::erase(model, file);
        }
        break;
      case 2: {
        std::array<uint8_t, 8> bytes{};
        cache.Read(chosen, random() % 1000, bytes);
        ASSERT_EQ(bytes[0], uint8_t(file));
        use(file);
        break;
      }
      default:
        cache.GetBlockExact(chosen, 0, 1024);
        use(file);
    }
    for (size_t i = 0; i < kFileCount; ++i) {
      ASSERT_EQ(files[i].HasCachedBlocks(), std::ranges::find(model, i) != model.end())
          << "file " << i << " at step " << step;
    }
  }
  for (const Pin& pin : pins) EXPECT_EQ(pin.events, Events());
}

TEST_F(CacheTest, WhenEveryBlockIsPinnedTheOldestGoesAnyway) {
  std::deque<Pin> pins;
  for (uint64_t i = 0; i < 94; ++i) pins.emplace_back(Chunk(i));
  EXPECT_EQ(pins[0].events, Events{KRN_BlockEvent::Released});
  EXPECT_EQ(pins[1].events, Events());
  EXPECT_EQ(mCache.GetMinReadLength(), 25600U);
}

TEST_F(CacheTest, CompactionMakesRoomBetweenPinnedBlocksAndKeepsTheirData) {
  std::deque<Pin> pins;
  for (uint64_t i = 0; i < 92; i += 2) {
    pins.emplace_back(Chunk(i));
    Chunk(i + 1);
  }
  EXPECT_TRUE(HasContent(mCache.GetBlockRange(mFile, 204800, 40960, false)));
  EXPECT_EQ(pins.back().events, Events{KRN_BlockEvent::Moved});
  for (const Pin& pin : pins) EXPECT_TRUE(pin.block && HasContent(*pin.block));
}

TEST_F(CacheTest, ARangeIsAlwaysCoveredByOneBlock) {
  for (int i = 0; i < 500; ++i) {
    const uint32_t length = 1024 * (1 + mRandom() % 64);
    const uint64_t position = 1024 * (mRandom() % 300);
    const uint64_t changed = mRandom() % mContent.size();
    mFile.WriteTo(changed, {&++mContent[changed], 1});
    mFile.SetReadAheadRange(0, i % 2 * mContent.size());

    const KRN_Block& block = mCache.GetBlockRange(mFile, position, length, true);
    ASSERT_TRUE(block.Holds(position, length) && HasContent(block));
  }
  EXPECT_ERROR(KRN_Error::CacheIsSmall, mCache.GetBlockRange(mFile, 0, 102400, true));
}

TEST_F(CacheTest, AnExactBlockReplacesALargerOne) {
  Pin pin(mCache.GetBlockRange(mFile, 0, 8192, false));
  const KRN_Block& block = mCache.GetBlockExact(mFile, 2048, 2048);
  EXPECT_EQ(block.GetPosition(), 2048U);
  EXPECT_EQ(block.GetCapacity(), 2048U);
  EXPECT_EQ(pin.events, Events{KRN_BlockEvent::Released});
}

TEST_F(CacheTest, ALockerHearsOfAWriteBackAndADiscardWritesNothing) {
  Pin pin(Chunk(1));
  Pin ignored(Chunk(1));
  *pin.block->At(1030) = ++mContent[1030];
  KRN_Cache::MarkBlockDirty(*pin.block, 1030, 1);
  mCache.FlushAll();
  mFile.WriteTo(1030, AsBytes("dropped"));
  mCache.DiscardFileBlocks(mFile);
  ignored.block = nullptr;
  mCache.FlushAll();

  EXPECT_EQ(pin.events, (Events{KRN_BlockEvent::WritingBack, KRN_BlockEvent::Released}));
  EXPECT_EQ(ignored.events, Events());
  EXPECT_EQ(test::ReadFileBytes(mFile.GetPath()), mContent);
}

TEST_F(CacheTest, AFailedLoadLeavesNoBlock) {
  mFaults.FailOnce(Operation::Read, 1, platform::ErrorNumber::Other);
  EXPECT_ERROR(KRN_Error::SystemFailure, mFile.WriteTo(10, AsBytes("lost")));
  EXPECT_EQ(mCache.GetBlockCount(), 0U);
  EXPECT_EQ(test::ReadWholeFile(mFile), mContent);
}

TEST_F(CacheTest, WritesToAReadOnlyFileDoNotHinderOtherFiles) {
  KRN_FileWin locked(mFolder.PathOf("locked"));
  locked.Create();
  test::MakeReadOnly(locked.GetPath());
  locked.Open();
  locked.Write(AsBytes("x"));
  EXPECT_EQ(test::ReadWholeFile(mFile), mContent);
  EXPECT_ERROR(KRN_Error::None, mCache.FlushAll());
  EXPECT_ERROR(KRN_Error::SystemAccessDenied, locked.Flush());
}

// On a full disk only what grows a file fails. Nothing that comes after it in the order of writing
// may reach the file then: not the store's own header, nor the table that names the store.
TEST_F(CacheTest, OnAFullDiskWhatComesAfterAFailedGrowthStaysUnwritten) {
  const std::vector<uint8_t> storeContent(2048, 's');
  KRN_FileWin store(mFolder.PathOf("store"));
  test::WriteFileBytes(store.GetPath(), storeContent);
  store.Open();
  store.SetWriteOrder(KRN_WriteOrder::Stores);
  mFile.SetWriteOrder(KRN_WriteOrder::Tables);
  const auto expectUnwritten = [&] {
    EXPECT_EQ(test::ReadFileBytes(store.GetPath()), storeContent);
    EXPECT_EQ(test::ReadFileBytes(mFile.GetPath()), mContent);
  };

  const std::function<void()> writeBacks[] = {
      [&] { mCache.FlushAll(); },
      [&] { mFile.Flush(); },
      [&] { store.Flush(); },
      [&] { mCache.Free(mCache.GetBlock(mFile, 10, 1, false)); },
  };
  for (const auto& writeBack : writeBacks) {
    store.WriteTo(0, AsBytes("header"));
    store.WriteTo(3 * 1024, AsBytes("value"));
    mFile.WriteTo(10, AsBytes("names the value"));
    mFaults.LimitFileSize(storeContent.size());
    EXPECT_ERROR(KRN_Error::SystemDiskFull, writeBack());
    expectUnwritten();
    mFaults.Heal();
    EXPECT_ERROR(KRN_Error::None, mCache.FlushAll());
    EXPECT_EQ(test::ReadFileBytes(store.GetPath()).size(), 3 * 1024 + 5);
    std::copy_n(AsBytes("names the value").begin(), 15, mContent.begin() + 10);
    EXPECT_EQ(test::ReadFileBytes(mFile.GetPath()), mContent);
    store.SetLength(storeContent.size());
    store.WriteTo(0, storeContent);
    mCache.FlushAll();
  }
}

// A block that holds both the end of what is stored and bytes beyond it is part rewrite, part
// growth: its growth goes with the other growths, and its bytes within the file wait for all of
// them, so that a page moved into a new place is stored there before its old place changes.
TEST_F(CacheTest, OnAFullDiskNoBytesWithinAFileAreWrittenBeforeEveryGrowth) {
  const std::vector<uint8_t> storeContent(2048, 's');
  KRN_FileWin store(mFolder.PathOf("store"));
  test::WriteFileBytes(store.GetPath(), storeContent);
  store.Open();
  mCache.GetBlockExact(store, 1024, 2048);
  mCache.GetBlockExact(store, 4096, 1024);
  store.WriteTo(1100, AsBytes("moved away"));
  store.WriteTo(2500, AsBytes("grows"));
  store.WriteTo(4096, AsBytes("moved here"));
  mFaults.LimitFileSize(3072);
  EXPECT_ERROR(KRN_Error::SystemDiskFull, store.Flush());
  const std::vector<uint8_t> stored = test::ReadFileBytes(store.GetPath());
  EXPECT_TRUE(std::equal(storeContent.begin(), storeContent.end(), stored.begin()));
  mFaults.Heal();
  EXPECT_ERROR(KRN_Error::None, store.Flush());
  EXPECT_EQ(test::ReadFileBytes(store.GetPath()).size(), 4096 + 10);
}

// A file whose first three chunks say where the rest lies, as the header and inventory of a page
// file do.
class NamingFile final : public KRN_FileWin {
 public:
  using KRN_FileWin::KRN_FileWin;
  uint64_t GetNamingEnd() const override { return 3072; }
};

// The bytes that name others are stored together, by an eviction as by a flush: a header that
// counts a new inventory page never reaches the disk without that page, whatever fails later.
TEST_F(CacheTest, AnEvictionOfBytesThatNameOthersStoresThemAll) {
  NamingFile store(mFolder.PathOf("store"));
  test::WriteFileBytes(store.GetPath(), std::vector<uint8_t>(4096, 's'));
  store.Open();
  KRN_Block& header = mCache.GetBlockExact(store, 0, 1024);
  mCache.GetBlockExact(store, 1024, 1024);
  mCache.GetBlockExact(store, 2048, 1024);
  store.WriteTo(0, AsBytes("header"));
  store.WriteTo(2048, AsBytes("inventory"));
  store.WriteTo(4096, AsBytes("new page"));
  mCache.Free(header);
  store.WriteTo(5120, AsBytes("next page"));
  mFaults.LimitFileSize(4096 + 8);
  EXPECT_ERROR(KRN_Error::SystemDiskFull, store.Flush());
  const std::vector<uint8_t> stored = test::ReadFileBytes(store.GetPath());
  EXPECT_EQ(stored[0], 'h');
  EXPECT_EQ(stored[2048], 'i');
  EXPECT_EQ(stored.size(), 4096 + 8);
}

// Changes all over a file larger than the cache, as inserts into a large index make them, with a
// store that grows beside it and must be written first. Evictions write the oldest dirty blocks
// together, so the store is not written again for each of them, and what reaches the disk is what
// was written.
TEST_F(CacheTest, EvictionsOfScatteredChangesWriteTheOldestTogether) {
  KRN_FileWin store(mFolder.PathOf("store"));
  test::WriteFileBytes(store.GetPath(), {});
  store.Open();
  store.SetWriteOrder(KRN_WriteOrder::Stores);
  mFile.SetWriteOrder(KRN_WriteOrder::Indexes);
  std::vector<uint8_t> stored;
  constexpr int kChanges = 4000;
  const uint64_t writesBefore = mFaults.GetCount(Operation::Write);
  for (int change = 0; change < kChanges; ++change) {
    const std::array<uint8_t, 8> value = {uint8_t(change), uint8_t(change >> 8), 'v'};
    store.WriteTo(stored.size(), value);
    stored.insert(stored.end(), value.begin(), value.end());
    const uint64_t at = mRandom() % (mContent.size() - value.size());
    mFile.WriteTo(at, value);
    std::ranges::copy(value, mContent.begin() + at);
  }
  // Nearly every change evicts a dirty block, which one call writes; a store written before each
  // of them would add half as many again.
  EXPECT_LT(mFaults.GetCount(Operation::Write) - writesBefore, kChanges);
  mCache.FlushAll();
  EXPECT_EQ(test::ReadFileBytes(store.GetPath()), stored);
  EXPECT_EQ(test::ReadFileBytes(mFile.GetPath()), mContent);
}

// Of a block that reaches past what is stored, the bytes that grow the file are written once.
TEST_F(CacheTest, TheGrowthOfABlockThatReachesPastTheStoredEndIsWrittenOnce) {
  // NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final; the base one is protected
  struct WriteLog final : platform::FileHook {
    WriteLog() : previous(platform::SetFileHook(this)) {}
    WriteLog(const WriteLog&) = delete;
    WriteLog& operator=(const WriteLog&) = delete;
    ~WriteLog() { platform::SetFileHook(previous); }
    void BeforeOperation(Operation operation, platform::FileReach reach) override {
      if (operation == Operation::Write) bytes += reach.length;
      previous->BeforeOperation(operation, reach);
    }
    platform::FileHook* previous;
    uint64_t bytes = 0;
  };
  KRN_FileWin store(mFolder.PathOf("store"));
  test::WriteFileBytes(store.GetPath(), std::vector<uint8_t>(2048, 's'));
  store.Open();
  mCache.GetBlockExact(store, 1024, 2048);
  store.WriteTo(2000, std::vector<uint8_t>(1000, 'g'));
  const WriteLog log;
  store.Flush();
  EXPECT_EQ(log.bytes, 1000U);
  EXPECT_EQ(test::ReadFileBytes(store.GetPath()).size(), 3000U);
}

// What waits for a file runs once the file, and everything before it, is stored: at a flush of the
// whole cache, every release before any cut, or by StoreAndRunPending, which also stores and runs
// what those actions leave waiting. Never at an eviction, nor while a write-back fails; each is
// looked for anew, so one that another's change makes wait waits; a discard forgets it.
TEST_F(CacheTest, AnActionThatWaitsForAFileRunsOnlyOnceTheFileIsStored) {
  KRN_FileWin store(mFolder.PathOf("store"));
  store.Create();
  store.Open();
  store.SetWriteOrder(KRN_WriteOrder::Stores);
  mFile.SetWriteOrder(KRN_WriteOrder::Tables);
  std::vector<std::string> log;
  const std::string owners[] = {"release", "cut", "other"};
  const auto wait = [&](KRN_File& file, const std::string& owner, std::function<void()> then = {},
                        KRN_PendingStep step = KRN_PendingStep::Release) {
    mCache.RunWhenStored(
        file, &owner, step,
        [&log, &owner, then] {
          log.push_back(owner);
          if (then) then();
        },
        [&log, &owner] { log.push_back("forgot " + owner); });
  };
  const auto stored = [&](const KRN_FileWin& file, uint64_t at) {
    return std::string(1, static_cast<char>(test::ReadFileBytes(file.GetPath())[at]));
  };
  using Log = std::vector<std::string>;

  mFile.WriteTo(10, AsBytes("x"));
  wait(mFile, owners[1], {}, KRN_PendingStep::Cut);
  wait(mFile, owners[0]);
  wait(mFile, owners[0]);
  mCache.Free(mCache.GetBlock(mFile, 10, 1, false));
  EXPECT_TRUE(log.empty());
  mFile.WriteTo(mContent.size(), AsBytes("grows"));
  mFaults.LimitFileSize(mContent.size());
  EXPECT_ERROR(KRN_Error::SystemDiskFull, mCache.FlushAll());
  EXPECT_TRUE(log.empty());
  mFaults.Heal();
  mCache.FlushAll();
  EXPECT_EQ(log, (Log{"release", "cut"}));
  EXPECT_FALSE(KRN_Cache::HasPendingActions(mFile));

  log.clear();
  mFile.WriteTo(20, AsBytes("a"));
  store.WriteTo(0, AsBytes("b"));
  wait(mFile, owners[0], [&] { store.WriteTo(0, AsBytes("c")); });
  wait(store, owners[2], [&] { log.push_back(stored(store, 0)); });
  mCache.FlushAll();
  EXPECT_EQ(log, (Log{"release", "other", "c"}));

  log.clear();
  mFile.WriteTo(30, AsBytes("d"));
  wait(mFile, owners[0], [&] {
    store.WriteTo(1, AsBytes("e"));
    wait(store, owners[2], [&] { log.push_back(stored(store, 1)); });
  });
  mCache.StoreAndRunPending(mFile);
  EXPECT_EQ(log, (Log{"release", "other", "e"}));

  log.clear();
  mFile.WriteTo(40, AsBytes("f"));
  wait(mFile, owners[0]);
  mFile.DiscardCachedBlocks();
  mCache.FlushAll();
  EXPECT_EQ(log, (Log{"forgot release"}));
  EXPECT_FALSE(KRN_Cache::HasPendingActions(mFile));
}

// Counts the requests that the disk begin to take what was written back.
class SyncCountingFile final : public KRN_EmbededFile {
 public:
  using KRN_EmbededFile::KRN_EmbededFile;
  void StartSync() override {
    ++syncStarts;
    KRN_EmbededFile::StartSync();
  }

  int syncStarts = 0;
};

// A store that grows in one long stream, as with large values, is written back as it goes and
// takes a few transfers of the cache, however long it grows, and the disk is asked to begin taking
// it once every few MiB, not at every transfer; a file of another kind keeps what it appends until
// it is flushed, since it may be a query's result that goes before. Either way the flushed file
// holds every byte, in the clear or enciphered.
TEST(Cache, AStoreThatGrowsInOneStreamPassesThroughAFewBlocks) {
  constexpr uint32_t kCacheSize = 32 << 20;
  constexpr size_t kLength = (16 << 20) + 1000;
  constexpr size_t kPiece = 10208;
  std::mt19937 random(1);
  const std::vector<uint8_t> content = test::RandomBytes(random, kLength);
  for (const KRN_WriteOrder order : {KRN_WriteOrder::Stores, KRN_WriteOrder::References}) {
    for (const test::Ciphers& ciphers : {test::Ciphers(), test::Ciphers("key")}) {
      test::TestVolume volume(KRN_ByteOrder::Native, 32768, kCacheSize);
      SyncCountingFile file(*volume, {1, KRN_FileKind::Data});
      file.SetWriteOrder(order);
      file.SetEncryption(ciphers.encryption, ciphers.decryption);
      file.Create();
      file.Open();
      const test::FileFaults calls;
      uint32_t mostInUse = 0;
      for (size_t at = 0; at < kLength; at += kPiece) {
        file.WriteTo(at, std::span(content).subspan(at, std::min(kPiece, kLength - at)));
        mostInUse = std::max(mostInUse, KRN_MainCache->GetBytesInUse());
      }
      if (order == KRN_WriteOrder::Stores) {
        EXPECT_GT(calls.GetCount(Operation::Write), 0U);
        EXPECT_LT(mostInUse, 4 * KRN_Cache::kMaxTransfer);
        EXPECT_GE(file.syncStarts, 1);
        EXPECT_LE(file.syncStarts, static_cast<int>(kLength >> 22));  // one for each 4 MiB
      } else {
        EXPECT_EQ(calls.GetCount(Operation::Write), 0U);
        EXPECT_GT(mostInUse, kLength);
        EXPECT_EQ(file.syncStarts, 0);
      }
      file.Flush();
      volume.Reopen();
      std::vector<uint8_t> stored(kLength);
      file.ReadFrom(0, stored);
      EXPECT_EQ(stored, content);
    }
  }
}

// A scan that resumes after the blocks that the last one kept loads small pieces at first, which
// leave the free room in holes: it still makes room with its own blocks, and the start stays.
TEST(Cache, RepeatedScansOfAFileLargerThanTheCacheKeepHittingItsStart) {
  constexpr uint32_t kCacheSize = 1 << 20;
  constexpr size_t kBlock = 10240;
  const test::TempFolder folder;
  const test::ScopedCaches caches(kCacheSize);
  std::mt19937 random(1);
  const std::vector<uint8_t> content = test::RandomBytes(random, 10 * kCacheSize);
  KRN_FileWin file(folder.PathOf("file"));
  test::WriteFileBytes(file.GetPath(), content);
  file.Open();

  std::vector<uint8_t> read(content.size());
  for (int scan = 0; scan < 4; ++scan) {
    // As a chain of BLOB blocks is read: a header, then the data after it.
    for (size_t at = 0; at < read.size(); at += kBlock) {
      file.ReadFrom(at, std::span(read).subspan(at, 32));
      file.ReadFrom(at + 32, std::span(read).subspan(at + 32, kBlock - 32));
    }
    ASSERT_EQ(read, content);
    const test::FileFaults calls;
    file.ReadFrom(0, std::span(read).first(kCacheSize / 2));
    EXPECT_EQ(calls.GetCount(Operation::Read), 0U) << "after scan " << scan;
  }
}

TEST(Cache, SmallSequentialAccessesMakeFewSystemCalls) {
  constexpr uint32_t kCount = 1 << 19;  // four times the cache
  test::TestVolume volume(KRN_ByteOrder::Native, 32768, 1 << 20);
  KRN_EmbededFile file(*volume, {1, KRN_FileKind::Data});
  file.Create();
  file.Open();
  test::FileFaults calls;
  for (uint64_t i = 0; i < kCount; ++i) file.WriteNumber<uint64_t>(8 * i, i);
  file.Flush();
  EXPECT_LT(calls.GetCount(Operation::Write), 100U);

  volume.Reopen();
  const uint64_t readsBefore = calls.GetCount(Operation::Read);
  uint64_t next = 0;
  for (ByteSpan bytes; !(bytes = file.Borrow(8 * next)).empty();) {
    for (; !bytes.empty() && KRN_Load<uint64_t>(bytes.data()) == next; ++next) {
      bytes = bytes.subspan(8);
    }
    ASSERT_TRUE(bytes.empty());
  }
  EXPECT_EQ(next, kCount);
  EXPECT_LT(calls.GetCount(Operation::Read) - readsBefore, 60U);
}

}  // namespace
}  // namespace korrindel
