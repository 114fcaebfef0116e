#include "kernel/page/page_file.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernel/page/physical_page.h"
#include "tests/kernel/expect_error.h"
#include "tests/kernel/volume_fixture.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

constexpr KRN_FileID kID{1, KRN_FileKind::Index, 1};
constexpr uint32_t kStart = 2048;
constexpr uint32_t kSize = 1024;

// A page that holds one number, which it converts in place.
class LabelPage final : public KRN_PhysicalPage {
 public:
  using KRN_PhysicalPage::KRN_PhysicalPage;

  int CompareKey() override { return static_cast<int>(key - KRN_Load<uint32_t>(GetData())); }

  uint32_t key = 0;

 private:
  void SwapAfterRead(MutableByteSpan page) override { KRN_SwapInPlace<uint32_t>(page.data()); }
  void SwapBeforeWrite(MutableByteSpan page) override { SwapAfterRead(page); }
};

class LabelFile final : public KRN_PageFile {
 public:
  explicit LabelFile(KRN_DataFile& volume)
      : KRN_PageFile(volume, kID, Kind::Index, kStart, kSize), mPage(*this) {
    Create();
  }
  LabelFile(const LabelFile&) = delete;
  LabelFile& operator=(const LabelFile&) = delete;
  ~LabelFile() override { mPage.Unload(); }

  LabelPage& GetPage() override { return mPage; }

  void Insert(uint32_t logical, uint32_t label) {
    GetInventory().InsertEntry(logical, mPage.AppendPage());
    KRN_Store<uint32_t>(mPage.Edit(), label);
  }

  std::vector<uint32_t> ReadLabels() {
    std::vector<uint32_t> labels;
    for (uint32_t logical = 1; logical <= GetLogicalPageCount(); ++logical) {
      mPage.GoToPage(GetInventory().GetPhysicalPage(logical));
      labels.push_back(KRN_Load<uint32_t>(mPage.GetData()));
    }
    return labels;
  }

  // One letter for each page: it starts a group, follows in one, or is in none.
  std::string DescribeGroups() const {
    std::string text;
    for (const uint32_t entry : GetInventory().GetEntries()) text += "-?mS"[entry >> 30];
    return text;
  }

 private:
  Geometry ReadHeader() override { return {ReadNumber<uint16_t>(0), ReadNumber<uint32_t>(8)}; }
  void WriteHeader() override {
    WriteNumber<uint16_t>(0, GetInventoryPageCount());
    WriteNumber<uint32_t>(8, GetPageSize());
  }

  LabelPage mPage;
};

// The labels in logical order, read from the stored bytes without any page code.
std::vector<uint32_t> ParseLabels(KRN_DataFile& volume) {
  KRN_EmbededFile file(volume, kID);
  const KRN_FileCloser open(file);
  const uint32_t inventoryPages = file.ReadNumber<uint16_t>(0);
  const uint64_t dataPages = (file.GetLength() - kStart) / kSize - inventoryPages;
  EXPECT_EQ(inventoryPages, std::max<uint64_t>(1, RoundUp(dataPages, 256) / 256));

  std::vector<uint32_t> labels;
  for (uint32_t i = 0; i < inventoryPages * 256; ++i) {
    const auto entry = file.ReadNumber<uint32_t>(kStart + 4 * i);
    EXPECT_EQ(entry != 0, i < dataPages);
    if (entry != 0) labels.push_back(file.ReadNumber<uint32_t>(kStart + (entry - 1) * kSize));
  }
  return labels;
}

TEST(PageFile, KeepsItsOrderWhileTheInventoryGrowsAndShrinks) {
  for (const KRN_ByteOrder order : test::kBothByteOrders) {
    test::TestVolume volume(order);
    LabelFile file(*volume);
    file.Open();
    std::vector<uint32_t> model;
    std::mt19937 random(3);

    for (const size_t target : {600, 250, 270, 0}) {
      for (int step = 0; model.size() != target; ++step) {
        if (model.empty() || (random() % 5 != 0) == (model.size() < target)) {
          const uint32_t at = random() % (model.size() + 1);
          file.Insert(at + 1, *model.insert(model.begin() + at, random()));
        } else {
          const uint32_t at = random() % model.size();
          file.RemovePage(at + 1);
          model.erase(model.begin() + at);
        }
        if (step % 100 == 0) {
          KRN_MainCache->FlushAll();  // which does not ask the file
          ASSERT_EQ(ParseLabels(*volume), model);
        }
      }
      ASSERT_EQ(file.ReadLabels(), model);
      file.Defragment();
      EXPECT_EQ(file.GetInventory().IsFragmented(), 0);
      ASSERT_EQ(file.ReadLabels(), model);
    }
    EXPECT_EQ(file.GetLength(), kStart + kSize);
  }
}

TEST(PageFile, TheCurrentPageSurvivesWhatTheCacheDoesToIt) {
  test::TestVolume volume(KRN_ByteOrder::Foreign);
  KRN_EmbededFile below(*volume, {2, KRN_FileKind::Data});
  below.Create();
  below.WriteNumber<uint32_t>(0, 1);
  LabelFile file(*volume);
  file.Open();
  file.Insert(1, 0);

  const auto releaseBlock = [&] {
    KRN_MainCache->Free(KRN_MainCache->GetBlock(file, file.GetPageOffset(2), 1, false));
  };
  const std::function<void()> kUpsets[] = {
      [&] { below.DiscardCachedBlocks(), KRN_MainCache->Compact(); },
      [] { KRN_MainCache->FlushAll(); },
      releaseBlock,
      [&] { file.Close(), file.Open(); },
  };
  uint32_t label = 0;
  for (const auto& upset : kUpsets) {
    upset();
    ASSERT_EQ(KRN_Load<uint32_t>(file.GetPage().GetData()), label);
    KRN_Store<uint32_t>(file.GetPage().Edit(), ++label);
  }
  file.Flush();
  EXPECT_THAT(ParseLabels(*volume), testing::ElementsAre(4));
}

TEST(PageFile, RemovingAPageRepairsItsGroup) {
  const struct {
    std::string before;
    uint32_t removed;
    std::string after;
  } kCases[] = {{"Sm-", 1, "--"},   {"Sm-", 2, "--"},   {"Smm", 1, "Sm"},
                {"Smm", 2, "Sm"},   {"Smm", 3, "Sm"},   {"SmSm", 2, "-Sm"},
                {"SmSm", 3, "Sm-"}, {"SmSm", 1, "-Sm"}, {"-Smm-", 1, "Smm-"}};
  for (const auto& c : kCases) {
    test::TestVolume volume;
    LabelFile file(*volume);
    const KRN_FileCloser open(file);
    for (const char letter : std::string(c.before.rbegin(), c.before.rend())) {
      file.Insert(1, 0);
      if (letter == 'S') file.GetInventory().MarkGroupStart(1);
      if (letter == 'm') file.GetInventory().MarkGroupMember(1);
    }
    const uint32_t start = c.before.find('S') + 1;
    const uint32_t end = file.GetInventory().FindGroupEnd(start);
    EXPECT_EQ(end, std::min(c.before.find_first_not_of('m', start), c.before.size()));
    EXPECT_EQ(file.GetInventory().FindGroupStart(end), start);
    EXPECT_EQ(file.GetInventory().IsFragmented(), 100);

    file.RemovePage(c.removed);
    file.Defragment();
    EXPECT_EQ(file.DescribeGroups(), c.after) << c.before << " without " << c.removed;
  }
}

TEST(PageFile, BinarySearchEndsOnTheLastPageNotAfterTheKey) {
  test::TestVolume volume;
  LabelFile file(*volume);
  const KRN_FileCloser open(file);
  for (uint32_t physical = 2; physical <= 8; ++physical) file.Insert(physical - 1, 10 * physical);

  LabelPage& page = file.GetPage();
  for (page.key = 0; page.key <= 100; page.key += 5) {
    page.BinarySearch(3, 8);
    EXPECT_EQ(page.GetCurrentPage(), std::clamp(page.key / 10, 3U, 8U));
  }
}

TEST(PageFile, AFailedDefragmentationLosesNothingAndLeavesNoCopy) {
  for (uint64_t write = 1;; ++write) {
    test::TestVolume volume;
    LabelFile file(*volume);
    file.Open();
    for (uint32_t label = 0; label < 120; ++label) file.Insert(1, label);
    const std::vector<uint32_t> labels = file.ReadLabels();
    file.Flush();

    test::FileFaults faults;
    faults.FailOnce(platform::FileOperation::Write, write);
    const KRN_Error error = test::ErrorOf([&] { file.Defragment(); });
    faults.Heal();
    ASSERT_EQ(file.GetOpenCount(), 1) << write;
    ASSERT_EQ(file.ReadLabels(), labels) << write;
    ASSERT_THAT(volume->ListFiles(),
                testing::Not(testing::Contains(kID.WithKind(KRN_FileKind::Copy))));
    if (faults.GetFailureCount() == 0) break;
    EXPECT_EQ(error, KRN_Error::SystemDiskFull);
  }
}

// A full disk may let a new page reach the file, in a hole of the volume, and keep the inventory
// that names it from following: the file is then longer than its pages, and the page none of them.
TEST(PageFile, APageThatItsInventoryDoesNotNameIsNotOneOfItsPages) {
  test::TestVolume volume;
  KRN_EmbededFile filler(*volume, {2, KRN_FileKind::Data});
  filler.Create();
  LabelFile file(*volume);
  file.Open();
  file.Insert(1, 7);
  file.Flush();
  filler.Delete();
  const uint64_t length = file.GetLength();

  test::FileFaults faults;
  faults.LimitFileSize(platform::GetFileSize(volume->GetPath()));
  file.Insert(2, 8);  // into the hole, as its block is evicted
  KRN_MainCache->Free(KRN_MainCache->GetBlock(file, file.GetPageOffset(3), 1, false));
  file.Insert(3, 9);  // beyond the end of the volume
  EXPECT_ERROR(KRN_Error::SystemDiskFull, KRN_MainCache->FlushAll());
  faults.Heal();
  // The page in the hole is stored, without its entry.
  EXPECT_EQ(KRN_EmbededFile(*volume, kID).GetLength(), length + kSize);

  file.Close();
  file.Reset();
  file.Open();
  file.CutUnnamedPages();  // as the recovery at open does
  EXPECT_THAT(file.ReadLabels(), testing::ElementsAre(7));
  EXPECT_EQ(file.GetLength(), length);
  file.Insert(2, 10);
  file.Flush();
  EXPECT_THAT(ParseLabels(*volume), testing::ElementsAre(7, 10));
}

// A full disk that keeps a page file from being written, here by failing a file that comes before
// it, must leave the stored pages as they were when a page is removed: the last page moves into
// the hole in the cache, and its stored copy must stay until that move and the inventory are
// stored.
TEST(PageFile, ARemovedPageWhoseMovesAreNotStoredLosesNothing) {
  test::TestVolume volume;
  KRN_EmbededFile store(*volume, {2, KRN_FileKind::Data});
  store.SetWriteOrder(KRN_WriteOrder::Stores);
  store.Create();
  LabelFile file(*volume);
  file.Open();
  for (uint32_t label = 1; label <= 3; ++label) file.Insert(label, label);
  file.Flush();

  test::FileFaults faults;
  faults.LimitFileSize(platform::GetFileSize(volume->GetPath()));
  store.WriteTo(0, std::vector<uint8_t>(4096, 1));  // to be written before the page file
  file.RemovePage(1);
  EXPECT_ERROR(KRN_Error::SystemDiskFull, KRN_MainCache->FlushAll());
  faults.Heal();
  store.DiscardCachedBlocks();
  file.Close();
  file.Reset();
  file.Open();
  EXPECT_THAT(file.ReadLabels(),
              testing::AnyOf(testing::ElementsAre(1, 2, 3), testing::ElementsAre(2, 3)));
}

// Removed last pages are cut off by the flush that stores the inventory without them, which leaves
// none of their bytes in the volume, also when pages are added over their stored copies before it.
TEST(PageFile, AFlushCutsOffAndClearsTheRemovedPages) {
  constexpr uint32_t kGone = 0x5EC2E7A1;
  for (const bool flushesAll : {false, true}) {
    test::TestVolume volume;
    LabelFile file(*volume);
    file.Open();
    for (uint32_t label = 1; label <= 4; ++label) file.Insert(label, label);
    file.Insert(5, kGone);
    file.Flush();
    const uint64_t length = file.GetLength();
    KRN_EmbededFile after(*volume, {2, KRN_FileKind::Data});  // so that the volume keeps the room
    after.Create();
    after.Open();
    after.WriteTo(0, std::vector<uint8_t>(kSize, 1));
    after.Flush();

    file.RemovePage(5);
    file.RemovePage(4);
    file.Insert(4, 40);
    EXPECT_EQ(file.GetLength(), length - kSize);
    EXPECT_THAT(file.ReadLabels(), testing::ElementsAre(1, 2, 3, 40));
    if (flushesAll) {
      KRN_MainCache->FlushAll();
    } else {
      file.Flush();
    }
    EXPECT_THAT(ParseLabels(*volume), testing::ElementsAre(1, 2, 3, 40));
    const std::vector<uint8_t> raw = volume.ReadRaw();
    uint8_t gone[sizeof kGone];
    KRN_Store<uint32_t>(gone, kGone, KRN_ByteOrder::Native);
    EXPECT_EQ(std::search(raw.begin(), raw.end(), std::begin(gone), std::end(gone)), raw.end());
  }
}

// Pages that no entry names are left for the diagnosis unless they follow all that are named.
TEST(PageFile, APageThatNoEntryNamesAmongTheOthersStays) {
  test::TestVolume volume;
  LabelFile file(*volume);
  file.Open();
  for (uint32_t label = 1; label <= 3; ++label) file.Insert(label, label);
  file.GetInventory().SetEntry(3, 0);
  file.GetInventory().SetEntry(2, file.GetPageCount());
  file.Flush();
  const uint64_t length = file.GetLength();
  file.Close();
  file.Reset();
  file.Open();
  EXPECT_EQ(file.GetLogicalPageCount(), 3u);
  EXPECT_EQ(file.GetLength(), length);
  EXPECT_ERROR(KRN_Error::InvPageIndex, file.ReadLabels());
}

TEST(PageFile, DamageHasTheCodesOfAnIndex) {
  test::TestVolume volume;
  LabelFile file(*volume);
  file.Open();
  file.Insert(1, 1);
  for (const uint32_t entry : {0, 1, 3}) {
    file.GetInventory().SetEntry(1, entry);
    EXPECT_ERROR(KRN_Error::InvPageIndex, file.ReadLabels());
    EXPECT_ERROR(KRN_Error::InvPageIndex, file.RemovePage(1));
  }

  file.WriteNumber<uint16_t>(0, 3);
  file.Flush();
  file.Close();
  file.Reset();
  EXPECT_ERROR(KRN_Error::IndexCorrupted, file.Open());
  EXPECT_FALSE(file.IsOpen() || file.IsLoaded());
  file.Delete();
  EXPECT_FALSE(file.Exists());
}

}  // namespace
}  // namespace korrindel
