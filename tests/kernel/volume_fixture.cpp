/*
 * Builds an open volume on disk for tests, and supplies random input and reads of whole files.
 */
#include "tests/kernel/volume_fixture.h"

namespace korrindel::test {

TestVolume::TestVolume(KRN_ByteOrder order, uint32_t segmentSize, uint32_t cacheSize)
    : mCaches(cacheSize), mVolume(mFolder.PathOf("volume.kor")) {
  mVolume.Create(segmentSize, 1, ByteOrderMark(order));
  mVolume.Open();
}

void TestVolume::Reopen() {
  mVolume.Close();
  mVolume.Open();
}

std::vector<uint8_t> TestVolume::ReadRaw() {
  // The cache goes before the volume, so that what it writes back is covered by the volume's own
  // flush.
  KRN_MainCache->FlushAll();
  mVolume.Flush();
  return ReadFileBytes(mVolume.GetPath());
}

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count) {
  // Rounded up so that the last four-byte store fits: 5 bytes get room for 8, take two stores and
  // are cut back to 5.
  std::vector<uint8_t> bytes(RoundUp(count, sizeof(uint32_t)));
  for (size_t at = 0; at < count; at += sizeof(uint32_t)) {
    KRN_Store<uint32_t>(&bytes[at], static_cast<uint32_t>(random()));
  }
  bytes.resize(count);
  return bytes;
}

std::string RandomText(std::mt19937& random, size_t count, std::string_view alphabet) {
  std::string text(count, '\0');
  for (char& c : text) c = alphabet[random() % alphabet.size()];
  return text;
}

std::vector<uint8_t> ReadWholeFile(KRN_File& file) {
  std::vector<uint8_t> bytes(file.GetLength());
  file.ReadFrom(0, bytes);
  return bytes;
}

}  // namespace korrindel::test
