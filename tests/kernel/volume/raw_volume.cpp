/*
 * Reads the image of a volume held in memory and checks that its parts agree. A 1024-byte header
 * comes first, then segments numbered from 1; the leading ones hold a table of four-byte entries,
 * one per segment, that link the others into chains. Parse follows the chain named in the header
 * to the files table and then the chain of each record in use, marking segments as it goes. The
 * PlaceOf functions walk the same links but give offsets into the image, for use with Get and Put.
 */
#include "tests/kernel/volume/raw_volume.h"

#include <algorithm>
#include <stdexcept>

namespace korrindel::test {
namespace {

constexpr size_t kRecordSize = 24;

void Require(bool holds, const char* rule) {
  if (!holds) throw std::runtime_error(rule);
}

}  // namespace

// Byte 1 holds the order mark: 2 means the least significant byte comes first, another value that
// it comes last. In four bytes, significance 0 is then at place 0 or 3.
size_t RawVolume::PlaceOfByte(size_t significance, size_t width) const {
  return mBytes.at(1) == 2 ? significance : width - 1 - significance;
}

uint64_t RawVolume::Decode(const std::vector<uint8_t>& bytes, size_t offset, size_t width) const {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= uint64_t{bytes.at(offset + PlaceOfByte(i, width))} << 8 * i;
  }
  return value;
}

void RawVolume::Put(size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    mBytes.at(offset + PlaceOfByte(i, width)) = static_cast<uint8_t>(value >> 8 * i);
  }
}

uint64_t RawVolume::CountHoles() const {
  uint64_t holes = 0;
  for (uint64_t n = 1; n <= GetSegmentCount(); ++n) holes += Get(EntryOffset(n)) == 0;
  return holes;
}

std::vector<uint8_t> RawVolume::ReadChain(uint64_t first, std::vector<bool>& used) const {
  std::vector<uint8_t> bytes;
  for (uint64_t n = first; n != 0xFFFFFFFF; n = Get(EntryOffset(n))) {
    Require(n > GetTableSegmentCount() && n <= GetSegmentCount(), "links name data segments");
    // This also ends a chain that loops, which throws at its second visit to a segment.
    Require(!used[n], "a segment is in one chain, once");
    used[n] = true;
    const uint8_t* segment = &mBytes[SegmentOffset(n)];
    bytes.insert(bytes.end(), segment, segment + GetSegmentSize());
  }
  return bytes;
}

std::vector<RawVolume::File> RawVolume::Parse() const {
  const uint64_t size = GetSegmentSize();
  const uint64_t entryCount = GetTableSegmentCount() * size / 4;
  Require((mBytes.size() - 1024) % size == 0, "the volume holds whole segments");
  Require(GetSegmentCount() <= entryCount, "every segment has an entry");

  std::vector<bool> used(entryCount + 1);
  // Record 0 describes the files table itself, so the loop below walks that chain again with
  // `used`; marking it there now would make the second walk throw.
  std::vector<bool> scratch = used;
  const std::vector<uint8_t> table = ReadChain(Get(20), scratch);
  Require(Decode(table, 0, 4) == Get(20), "record 0 is the files table");

  std::vector<File> files;
  for (size_t at = 0; at < Decode(table, 8, 8); at += kRecordSize) {
    if (Decode(table, at + 16, 8) == 0) continue;
    std::vector<uint8_t> bytes = ReadChain(Decode(table, at, 4), used);
    const uint64_t length = Decode(table, at + 8, 8);
    // An empty file still takes one segment: with segments of 1024 bytes, lengths 0 and 1024 need
    // one, 1025 needs two.
    const uint64_t count = std::max<uint64_t>(1, (length + size - 1) / size);
    Require(bytes.size() == count * size, "a chain is as long as its file needs");
    Require(Decode(table, at + 4, 4) == count, "a record counts its segments");
    bytes.resize(length);
    if (at == 0) continue;
    files.push_back({static_cast<uint32_t>(Decode(table, at + 16, 4)),
                     static_cast<int16_t>(Decode(table, at + 20, 2)),
                     static_cast<uint16_t>(Decode(table, at + 22, 2)), std::move(bytes)});
  }
  Require(Get(16) == files.size() + 1, "the header counts the records in use");

  // Table segments are in no chain and hold their own number. Entries past the last segment must
  // be 0 too.
  for (uint64_t n = 1; n <= entryCount; ++n) {
    const uint64_t unchained = n <= GetTableSegmentCount() ? n : 0;
    Require(used[n] || Get(EntryOffset(n)) == unchained, "segments outside chains are free");
  }
  return files;
}

// Offset 2500 with 1024-byte segments follows two links and lands 452 bytes into the third
// segment.
size_t RawVolume::PlaceInChain(uint64_t first, uint64_t offset) const {
  uint64_t segment = first;
  for (uint64_t skip = offset / GetSegmentSize(); skip > 0; --skip) {
    segment = Get(EntryOffset(segment));
    Require(segment > GetTableSegmentCount() && segment <= GetSegmentCount(), "the chain goes on");
  }
  return SegmentOffset(segment) + offset % GetSegmentSize();
}

size_t RawVolume::PlaceOfRecord(uint32_t number, int16_t kind, uint16_t ordinal) const {
  const uint64_t table = Get(20);
  const uint64_t length = Get(PlaceInChain(table, 8), 8);
  for (uint64_t at = kRecordSize; at < length; at += kRecordSize) {
    const size_t place = PlaceInChain(table, at);
    // Callers read the record as one run from the place returned, but the next segment may lie
    // anywhere.
    Require(at % GetSegmentSize() + kRecordSize <= GetSegmentSize(), "a record in one segment");
    if (Get(place + 16) == number && Get(place + 20, 2) == static_cast<uint16_t>(kind) &&
        Get(place + 22, 2) == ordinal) {
      return place;
    }
  }
  throw std::runtime_error("the files table names the file");
}

size_t RawVolume::PlaceOf(uint32_t number, int16_t kind, uint16_t ordinal, uint64_t offset) const {
  const size_t record = PlaceOfRecord(number, kind, ordinal);
  Require(offset < Get(record + 8, 8), "the byte lies within the file");
  return PlaceInChain(Get(record), offset);
}

}  // namespace korrindel::test
