#include "tests/engine/old_formats/old_fixture.h"

#include "tests/kernel/expect_error.h"
#include "tests/kernel/volume/raw_volume.h"
#include "tests/platform/file_faults.h"

namespace korrindel::test {

OldDataBase MakeSample(uint16_t version, bool foreign) {
  OldDataBase old{version, foreign};
  OldStream stream(old);
  stream.Count(2).Table("people", 1, 5).Field("age", 6, 0x101).Field("name", 10, 0x101, 12);
  stream.Field("twice", 6, 0x400, 0, "age * 2").Field("note", 17, 0x100, 128);
  stream.Field("home", 15, 0x101);
  stream.Count(1).Table("staff", 5, 1, "people", 1).Field("grade", 6).Count(0);
  stream.Table("towns", 2, 1).Field("title", 10, 0x100, 8).Count(0);
  stream.Count(2).PointerLink("home", "people", "towns", 1, /*ownsTarget=*/1);
  old.Stream() = stream.BinaryLink("mayors", {"people", "towns"}).bytes;

  old.data = {{{1, 3, 0}, old.Records(3)},
              {{1, 3, 2}, old.Numbers({30, 41, 52})},
              {{1, 3, 3}, OldDataBase::Strings({"Ann", "Bob", "Cy"}, 12)},
              {{1, 3, 6}, old.Numbers({2, 0, 1})},
              {{2, 3, 0}, old.Records(2)},
              {{2, 3, 2}, OldDataBase::Strings({"Ely", "Rye"}, 8)},
              {{5, 3, 0}, old.Records(1)},
              {{5, 3, 2}, old.Numbers({3})},
              {{5, 3, 3}, old.Numbers({9})}};
  old.AddChains({1, 5}, {"first", std::nullopt, "third"});

  // Person 2 is the mayor of town 1. A key that is a record number is never reversed.
  const auto pair = [&](uint32_t key, uint32_t partner) {
    return old.Index(1,
                     old.MakeWriter().U32(1).Raw(ByteWriter().U32(key).bytes).U32(partner).bytes);
  };
  old.indexes = {{{1, 5, 12}, pair(2, 1)}, {{2, 5, 21}, pair(1, 2)}};
  // This one looks up to date, but finds no name.
  if (version == 1) old.indexes[{1, 5, 3}] = old.Index(3);
  return old;
}

void OldEngine::Replace(const OldDataBase& old) {
  (*this)->Close();
  old.Write(GetLocation());
}

uint16_t OldEngine::ReadVersion() const {
  return static_cast<uint16_t>(RawVolume(ReadFileBytes(GetLocation() + ".kor")).Get(4));
}

void OldEngine::FillDiskAtEveryWrite(const OldDataBase& old, const std::function<void()>& check) {
  FileFaults faults;
  for (uint64_t write = 1; !testing::Test::HasFailure(); ++write) {
    SCOPED_TRACE("write " + std::to_string(write));
    Replace(old);
    const uint64_t failures = faults.GetFailureCount();
    faults.FailFrom(FileFaults::Operation::Write, write);
    const KRN_Error error = ErrorOf([&] { Reopen(); });
    faults.Heal();
    if (faults.GetFailureCount() == failures) return;

    if (error != KRN_Error::None) {
      EXPECT_EQ(error, KRN_Error::SystemDiskFull);
    }
    EXPECT_ERROR(KRN_Error::None, Reopen());
    if ((*this)->IsOpen()) check();
  }
}

}  // namespace korrindel::test
