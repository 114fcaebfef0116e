// Random work on many embedded files, compared with byte vectors.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <tuple>

#include "tests/kernel/expect_error.h"
#include "tests/kernel/volume/raw_volume.h"
#include "tests/kernel/volume_fixture.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using Operation = platform::FileOperation;

// Pairs an embedded file with the bytes it should hold. Deleting the file empties `bytes` but
// keeps `ciphers` and `wasEnciphered` for its next creation.
struct ModelFile {
  ModelFile(KRN_DataFile& volume, uint32_t number)
      : file(volume, {number, KRN_FileKind::Data, static_cast<uint16_t>(number + 300)}) {}

  KRN_EmbededFile file;
  bool exists = false;
  bool wasEnciphered = false;
  test::Ciphers ciphers;
  std::vector<uint8_t> bytes;
};

// The parameters are the byte order, whether system calls fail, and the seed.
class VolumeModel : public testing::TestWithParam<std::tuple<KRN_ByteOrder, bool, uint32_t>> {
 protected:
  // More files than one segment of the files table can list.
  static constexpr uint32_t kFileCount = 50;

  VolumeModel() {
    for (uint32_t number = 1; number <= kFileCount; ++number) mFiles.emplace_back(*mVolume, number);
  }

  // The remainder, unlike the standard distributions, gives the same number from the same seed
  // with every library. A limit of 0 would divide by zero.
  uint32_t Below(uint64_t limit) { return static_cast<uint32_t>(mRandom() % limit); }
  // One draw in eight may reach 59999 bytes, the others stay below 3000; 0 is possible.
  uint32_t SomeSize() { return Below(Below(8) == 0 ? 60000 : 3000); }

  // Runs the step with one system call failing, and again if it noticed.
  template <class Step>
  void Attempt(Step step) {
    if (std::get<1>(GetParam())) mFaults.FailOnce(static_cast<Operation>(Below(4)), 1 + Below(5));
    // The chosen operation may come up too rarely in the step for the fault to strike, so the
    // failure count tells which result to expect. A fault that struck must surface as an error.
    // The repeat runs healed; callers draw their random values beforehand, so that both runs do
    // the same work, and update the model afterwards.
    const uint64_t failures = mFaults.GetFailureCount();
    const KRN_Error error = test::ErrorOf(step);
    mFaults.Heal();
    const bool failed = mFaults.GetFailureCount() != failures;
    ASSERT_EQ(error, failed ? KRN_Error::SystemDiskFull : KRN_Error::None);
    if (failed) step();
  }

  // Once it is reopened, an enciphered file may have been padded to whole chunks.
  void Reopen(ModelFile& model) {
    model.file.Close();
    model.file.Open();
    if (model.wasEnciphered && model.file.GetLength() != model.bytes.size()) {
      model.bytes.resize(RoundUp(model.bytes.size(), kChunkSize));
    }
  }

  void Create(ModelFile& model) {
    Attempt([&] { model.file.Create(); });
    model.file.Open();
    model.exists = true;
  }

  void Delete(ModelFile& model) {
    Attempt([&] { model.file.Delete(); });
    model.exists = false;
    model.bytes.clear();
  }

  void Write(ModelFile& model, uint64_t position) {
    const std::vector<uint8_t> bytes = test::RandomBytes(mRandom, 1 + SomeSize());
    Attempt([&] { model.file.WriteTo(position, bytes); });
    // A position past the end leaves a gap that must read as zeros: writing at 5000 to a file of
    // 1000 bytes adds 4000 of them.
    model.bytes.resize(std::max<uint64_t>(model.bytes.size(), position + bytes.size()));
    std::copy(bytes.begin(), bytes.end(), &model.bytes[position]);
  }

  void Read(ModelFile& model) {
    // The end itself is a valid position, from which the read is empty; adding 1 also keeps the
    // limit above 0 for an empty file.
    const uint64_t position = Below(model.bytes.size() + 1);
    std::vector<uint8_t> bytes(std::min<uint64_t>(SomeSize(), model.bytes.size() - position));
    Attempt([&] { model.file.ReadFrom(position, bytes); });
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), model.bytes.data() + position));
  }

  void Resize(ModelFile& model, uint64_t length) {
    Attempt([&] { model.file.SetLength(length); });
    model.bytes.resize(length);
  }

  void ChangeKey(ModelFile& model) {
    const test::Ciphers& next = mKeys[Below(std::size(mKeys))];
    Attempt([&] {
      model.file.ChangeEncryption(model.ciphers.decryption, next.encryption, next.decryption);
    });
    model.ciphers = next;
    model.wasEnciphered = true;
  }

  void Step(ModelFile& model) {
    const uint64_t length = model.bytes.size();
    // Drawn even for a missing file, which is created whatever the number. Otherwise the number
    // works as a percentage: 20 in 100 steps append, 15 write from within the file and 1 compacts
    // the volume.
    const uint32_t choice = Below(100);
    if (!model.exists) return Create(model);
    if (choice < 20) return Write(model, length);
    if (choice < 35) return Write(model, Below(length + 1));
    if (choice < 40) return Write(model, length + SomeSize());
    if (choice < 60) return Read(model);
    if (choice < 68) return Resize(model, length + SomeSize());
    // The cut is capped at the length, so 2500 off a file of 1000 bytes gives 0 and does not wrap
    // round.
    if (choice < 80) return Resize(model, length - std::min<uint64_t>(length, SomeSize()));
    if (choice < 88) return Reopen(model);
    if (choice < 92) return Attempt([&] { model.file.Flush(); });
    if (choice < 95) return ChangeKey(model);
    if (choice < 99) return Delete(model);
    Attempt([&] { mVolume->Compact(); });
  }

  void CloseAndCompare(bool compact) {
    if (compact) {
      Attempt([&] { KRN_MainCache->FlushAll(); });
      Attempt([&] { mVolume->Compact(); });
    }
    Attempt([&] { mVolume->Close(); });
    // Read while the volume is closed, so only what reached the file counts. `raw` keeps the bytes
    // in memory, and the volume can open again before they are parsed.
    const test::RawVolume raw(test::ReadFileBytes(mVolume->GetPath()));
    ASSERT_TRUE(!compact || raw.CountHoles() == 0);
    Attempt([&] { mVolume->Open(); });

    std::vector<test::RawVolume::File> stored = raw.Parse();
    ASSERT_EQ(std::ssize(stored), std::count_if(mFiles.begin(), mFiles.end(),
                                                [](const auto& model) { return model.exists; }));
    for (test::RawVolume::File& file : stored) {
      ModelFile& model = mFiles.at(file.number - 1);
      Reopen(model);
      ASSERT_EQ(file.ordinal, file.number + 300);
      ASSERT_TRUE(test::ReadWholeFile(model.file) == model.bytes) << "file " << file.number;
      // The parser stops at the length, which may cut the last cipher block.
      if (model.ciphers) model.ciphers.decryption->ProcessBuffer(file.bytes);
      ASSERT_EQ(file.bytes.size(), model.bytes.size());
      // With a cipher, 21 bytes are compared up to 16; without one, in full.
      const size_t count = RoundDown(file.bytes.size(), model.ciphers ? 8 : 1);
      ASSERT_TRUE(std::equal(file.bytes.data(), file.bytes.data() + count, model.bytes.data()));
    }
  }

  test::TestVolume mVolume{std::get<0>(GetParam())};
  std::mt19937 mRandom{std::get<2>(GetParam())};
  test::FileFaults mFaults;
  const test::Ciphers mKeys[4] = {{}, {}, test::Ciphers("one"), test::Ciphers("two")};
  // Declared last, so the files are destroyed before the volume they were made with. A deque grows
  // at the end without moving its elements.
  std::deque<ModelFile> mFiles;
};

TEST_P(VolumeModel, FilesAgreeWithByteVectors) {
  for (int round = 0; round < 6; ++round) {
    uint32_t current = 0;
    for (int step = 0; step < 700; ++step) {
      // Runs of steps on one file meet its unwritten blocks.
      if (Below(3) == 0) current = Below(kFileCount);
      ModelFile& model = mFiles[current];
      // A failed ASSERT in a helper returns only from that helper; this check stops the test as
      // well.
      ASSERT_NO_FATAL_FAILURE(Step(model)) << "round " << round << ", step " << step;
      ASSERT_EQ(model.file.Exists(), model.exists);
      ASSERT_EQ(model.file.GetLength(), model.bytes.size());
    }
    ASSERT_NO_FATAL_FAILURE(CloseAndCompare(round % 2 == 1)) << "round " << round;
  }
  // Shows that the work was heavy enough: a table segment of 1024 bytes has 256 entries, so three
  // cover only 768 segments. The runs with faults must also have met more than 100 of them.
  EXPECT_GE(mVolume->GetHeader().tableSegmentCount, 4U);
  EXPECT_EQ(mFaults.GetFailureCount() > 100, std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Seeded, VolumeModel,
                         testing::Values(std::tuple(KRN_ByteOrder::Native, false, 1U),
                                         std::tuple(KRN_ByteOrder::Foreign, false, 2U),
                                         std::tuple(KRN_ByteOrder::Native, true, 3U),
                                         std::tuple(KRN_ByteOrder::Foreign, true, 4U)));

}  // namespace
}  // namespace korrindel
