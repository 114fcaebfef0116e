#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korrindel::test {

// The bytes of a volume, understood from the format's description alone and without the engine.
class RawVolume {
 public:
  struct File {
    uint32_t number;
    int16_t kind;
    uint16_t ordinal;
    std::vector<uint8_t> bytes;
  };

  explicit RawVolume(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}

  std::vector<uint8_t>& GetBytes() { return mBytes; }

  // A number of `width` bytes in the volume's order.
  uint64_t Get(size_t offset, size_t width = 4) const { return Decode(mBytes, offset, width); }
  void Put(size_t offset, uint64_t value, size_t width = 4);

  uint64_t GetSegmentSize() const { return Get(8); }
  uint64_t GetTableSegmentCount() const { return Get(12); }
  uint64_t GetSegmentCount() const { return (mBytes.size() - 1024) / GetSegmentSize(); }
  static size_t EntryOffset(uint64_t segment) { return 1024 + 4 * (segment - 1); }
  size_t SegmentOffset(uint64_t segment) const { return 1024 + GetSegmentSize() * (segment - 1); }
  uint64_t CountHoles() const;

  // The embedded files without the files table. Throws std::runtime_error unless every segment is
  // free or in exactly one chain, and all counts and lengths agree with the chains.
  std::vector<File> Parse() const;

  // Where the files-table record of the file lies in the volume, and where byte `offset` of the
  // file does. Both throw std::runtime_error for a file that the table does not name.
  size_t PlaceOfRecord(uint32_t number, int16_t kind, uint16_t ordinal) const;
  size_t PlaceOf(uint32_t number, int16_t kind, uint16_t ordinal, uint64_t offset) const;

 private:
  uint64_t Decode(const std::vector<uint8_t>& bytes, size_t offset, size_t width) const;
  size_t PlaceOfByte(size_t significance, size_t width) const;
  std::vector<uint8_t> ReadChain(uint64_t first, std::vector<bool>& used) const;
  // Where byte `offset` of the chain from segment `first` lies.
  size_t PlaceInChain(uint64_t first, uint64_t offset) const;

  std::vector<uint8_t> mBytes;
};

}  // namespace korrindel::test
