#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/base/byte_order.h"
#include "kernel/cache/cache.h"
#include "kernel/crypto/ciphers.h"
#include "kernel/volume/data_file.h"
#include "kernel/volume/embeded_file.h"
#include "tests/platform/temp_folder.h"

namespace korrindel::test {

inline constexpr KRN_ByteOrder kBothByteOrders[] = {KRN_ByteOrder::Native, KRN_ByteOrder::Foreign};

// The mark with which a volume or a database of that order is created.
constexpr uint8_t ByteOrderMark(KRN_ByteOrder order) {
  return order == KRN_ByteOrder::Native ? KRN_DataFileHeader::kNativeMark : 1;
}

// Makes the two global caches for its lifetime, unless they exist. Declare it before any file.
class ScopedCaches {
 public:
  explicit ScopedCaches(uint32_t size = kMinMainCacheSize) : mOwns(KRN_MainCache == nullptr) {
    KRN_CreateCaches(size);
  }
  ScopedCaches(const ScopedCaches&) = delete;
  ScopedCaches& operator=(const ScopedCaches&) = delete;
  ~ScopedCaches() {
    if (mOwns) KRN_DeleteCaches();
  }

 private:
  bool mOwns;
};

// A new, open volume in a folder of its own, with the caches.
class TestVolume {
 public:
  explicit TestVolume(KRN_ByteOrder order = KRN_ByteOrder::Native, uint32_t segmentSize = 1024,
                      uint32_t cacheSize = kMinMainCacheSize);

  KRN_DataFile& operator*() { return mVolume; }
  KRN_DataFile* operator->() { return &mVolume; }
  const TempFolder& GetFolder() const { return mFolder; }

  // Closes the volume and opens it again, so that everything is read from the disk.
  void Reopen();
  // The bytes of the volume's file, after writing everything back.
  std::vector<uint8_t> ReadRaw();

 private:
  TempFolder mFolder;
  ScopedCaches mCaches;
  KRN_DataFile mVolume;
};

// The pair of ciphers for a key; both null for the empty key.
struct Ciphers : KRN_Ciphers {
  Ciphers() = default;
  explicit Ciphers(std::string_view key)
      : KRN_Ciphers(FromKey(std::make_shared<const KRN_EncryptionKey>(key))) {}
};

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count);
// `count` bytes, each one of the alphabet's.
std::string RandomText(std::mt19937& random, size_t count, std::string_view alphabet);
std::vector<uint8_t> ReadWholeFile(KRN_File& file);

}  // namespace korrindel::test
