#include "kernel/database/bit_set_file.h"

#include <algorithm>
#include <array>
#include <bit>

#include "kernel/base/instructions.h"
#include "kernel/cache/cache.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

constexpr uint32_t kWordBytes = sizeof(uint64_t);
constexpr uint32_t kWordBits = 8 * kWordBytes;
constexpr uint64_t kAllBits = ~uint64_t{0};

// How many of the words in `bytes`, from the first on, equal `passed`: four compared at once, since
// a long stretch of clear bits, as in a null map without a NULL, is the common case.
uint64_t CountPassedWords(ByteSpan bytes, uint64_t passed) {
  const size_t words = bytes.size() / kWordBytes;
  const auto differs = [&](size_t i) {
    return KRN_Load<uint64_t>(&bytes[i * kWordBytes], kLittleEndian) ^ passed;
  };
  size_t i = 0;
  while (i + 4 <= words && (differs(i) | differs(i + 1) | differs(i + 2) | differs(i + 3)) == 0) {
    i += 4;
  }
  while (i < words && differs(i) == 0) ++i;
  return i;
}

}  // namespace

// TestBit has looked at the block last used already, so the byte is read from the cache itself,
// which reads nothing past the end of the file.
bool KRN_BitSetFile::TestBitThroughCache(RecID record) {
  uint8_t byte = 0;
  return record != kNoRecord &&
         GetCache().Read(*this, mHeaderSize + uint64_t{ByteOf(record)}, {&byte, 1}) == 1 &&
         (byte & MaskOf(record)) != 0;
}

void KRN_BitSetFile::SetBit(RecID record, bool on) {
  if (record == kNoRecord) return;
  if (const uint32_t lastByte = record / 8; lastByte >= GetByteCount()) {
    WriteNumber<uint8_t>(mHeaderSize + lastByte, 0);
  }

  // What is known of the bits set shrinks before a write that may fail half way, and grows after.
  if (!on) mAllSetUpTo = std::min(mAllSetUpTo, record - 1);
  const uint64_t position = mHeaderSize + ByteOf(record);
  const auto byte = ReadNumber<uint8_t>(position);
  WriteNumber<uint8_t>(position, on ? byte | MaskOf(record) : byte & ~MaskOf(record));
  if (on && record == mAllSetUpTo + 1) mAllSetUpTo = record;
  mCursor = record;
}

RecID KRN_BitSetFile::FindNext(RecID record, RecID last) { return ScanForward(record, true, last); }

RecID KRN_BitSetFile::FindPrev(RecID record) {
  if (record == kNoRecord) return kNoRecord;
  // The bits still to be looked at are those below `end`.
  uint64_t end = std::min<uint64_t>(record - 1, uint64_t{8} * GetByteCount());
  while (end > 0) {
    const auto index = static_cast<uint32_t>((end - 1) / kWordBits);
    const uint64_t start = uint64_t{index} * kWordBits;
    const uint64_t word = ReadWord(index) & kAllBits >> (kWordBits - (end - start));
    if (word != 0) return static_cast<RecID>(start + std::bit_width(word));
    end = start;
  }
  return kNoRecord;
}

KRN_COUNTS_BITS uint32_t KRN_BitSetFile::CountSet(RecID last) {
  const uint64_t end = std::min<uint64_t>(last, uint64_t{8} * GetByteCount());
  const KRN_ReadAheadGuard readAhead(*this);
  uint32_t count = 0;
  for (uint64_t start = 0; start < end; start += kWordBits) {
    const uint64_t word = ReadWord(static_cast<uint32_t>(start / kWordBits));
    const uint64_t bits = std::min<uint64_t>(kWordBits, end - start);
    count +=
        static_cast<uint32_t>(std::popcount(bits == kWordBits ? word : word & ~(kAllBits << bits)));
  }
  return count;
}

RecID KRN_BitSetFile::FirstClear() {
  const RecID found = ScanForward(mAllSetUpTo, false);
  mAllSetUpTo = found != kNoRecord ? found - 1 : 8 * GetByteCount();
  return MoveCursor(found);
}

void KRN_BitSetFile::Resize(uint32_t recordCount) {
  mAllSetUpTo = std::min(mAllSetUpTo, recordCount);
  SetLength(mHeaderSize + RoundUp(recordCount, 8) / 8);
}

void KRN_BitSetFile::CutAfter(uint32_t recordCount) {
  mAllSetUpTo = std::min(mAllSetUpTo, recordCount);
  CutLater(mHeaderSize + RoundUp(recordCount, 8) / 8);
}

std::unique_ptr<KRN_BitSet> KRN_BitSetFile::ReadBitSet() {
  auto set = std::make_unique<KRN_BitSet>(8 * GetByteCount());
  if (set->GetBitCount() == 0) return set;

  const KRN_ReadAheadGuard readAhead(*this);
  set->FillBytes([this](MutableByteSpan bytes) { ReadFrom(mHeaderSize, bytes); });
  return set;
}

void KRN_BitSetFile::ReadBits(RecID first, uint32_t count, std::vector<uint64_t>& words) {
  // The bytes that hold the records, into words one longer than the count needs, so that the
  // bits can be shifted down from the next word. Only the bytes beyond those read are cleared: a
  // caller that reads piece after piece into the same words pays for no other.
  const uint32_t shift = (first - 1) % 8;
  const uint64_t firstByte = ByteOf(first);
  const size_t wordCount = (size_t{count} + kWordBits - 1) / kWordBits;
  words.resize(wordCount + 1);
  auto* const bytes = reinterpret_cast<uint8_t*>(words.data());
  const uint64_t wanted = (uint64_t{shift} + count + 7) / 8;
  const uint64_t stored = firstByte < GetByteCount() ? GetByteCount() - firstByte : 0;
  const auto size = static_cast<size_t>(std::min(wanted, stored));
  if (size != 0) ReadFrom(mHeaderSize + firstByte, MutableByteSpan(bytes, size));
  std::fill(bytes + size, bytes + (wordCount + 1) * kWordBytes, uint8_t{0});
  for (size_t i = 0; i <= wordCount; ++i) words[i] = KRN_Load<uint64_t>(&words[i], kLittleEndian);
  if (shift != 0) {
    for (size_t i = 0; i < wordCount; ++i) {
      words[i] = words[i] >> shift | words[i + 1] << (kWordBits - shift);
    }
  }
  words.pop_back();
  if (const uint32_t tail = count % kWordBits; tail != 0) words.back() &= ~(kAllBits << tail);
}

void KRN_BitSetFile::WriteBits(RecID first, uint32_t count, std::span<const uint64_t> words) {
  if (count == 0) return;
  const RecID last = first + count - 1;
  const uint32_t shift = (first - 1) % 8;
  const uint64_t firstByte = ByteOf(first);
  const size_t ours = ByteOf(last) - firstByte + 1;
  // As SetBit grows it, to last / 8 + 1 bytes.
  const size_t size = last / 8 - firstByte + 1;
  // The bits shifted up into place, a word at a time, in words one longer than the bytes need.
  std::vector<uint64_t> placed((size + kWordBytes - 1) / kWordBytes + 1, 0);
  const size_t given = std::min(words.size(), (size_t{count} + kWordBits - 1) / kWordBits);
  bool anyClear = given * kWordBits < count;
  for (size_t i = 0; i < given; ++i) {
    uint64_t word = words[i];
    if (const uint64_t end = uint64_t{count} - i * kWordBits; end < kWordBits) {
      word &= ~(kAllBits << end);
      anyClear = anyClear || word != ~(kAllBits << end);
    } else {
      anyClear = anyClear || word != kAllBits;
    }
    placed[i] |= word << shift;
    if (shift != 0) placed[i + 1] |= word >> (kWordBits - shift);
  }
  for (uint64_t& word : placed) KRN_Store<uint64_t>(&word, word, kLittleEndian);
  const std::span bytes(reinterpret_cast<uint8_t*>(placed.data()), size);

  // The first and the last byte may hold the bits of other records.
  const auto keepStored = [&](size_t at, uint8_t mask) {
    if (firstByte + at >= GetByteCount()) return;
    const auto stored = ReadNumber<uint8_t>(mHeaderSize + firstByte + at);
    bytes[at] = static_cast<uint8_t>((bytes[at] & mask) | (stored & ~mask));
  };
  const auto lastMask = static_cast<uint8_t>(0xFF >> (7 - (last - 1) % 8));
  keepStored(0, static_cast<uint8_t>(0xFF << shift & (ours == 1 ? lastMask : 0xFF)));
  if (ours > 1) keepStored(ours - 1, lastMask);
  if (size > ours) keepStored(size - 1, 0);
  if (anyClear) mAllSetUpTo = std::min(mAllSetUpTo, first - 1);
  WriteTo(mHeaderSize + firstByte, bytes);
  // Records appended all at once, as a result table's are, join those known to be set.
  if (!anyClear && first <= mAllSetUpTo + 1) mAllSetUpTo = std::max(mAllSetUpTo, last);
  mCursor = last;
}

void KRN_BitSetFile::ResetState() {
  KRN_EmbededFile::ResetState();  // which discards the cached blocks, and so what is known
  mCursor = 1;
}

// The bits may read otherwise once the cached bytes are gone.
void KRN_BitSetFile::DiscardCachedBlocks() {
  KRN_EmbededFile::DiscardCachedBlocks();
  mAllSetUpTo = kNoRecord;
  mClearBlocks.clear();  // their stamps are met no more
}

// The bits of 64 records, of which at least the first lies within the bitmap.
uint64_t KRN_BitSetFile::ReadWord(uint32_t index) {
  std::array<uint8_t, kWordBytes> bytes{};
  const uint32_t offset = index * kWordBytes;
  const uint32_t size = std::min(kWordBytes, GetByteCount() - offset);
  ReadFrom(mHeaderSize + offset, std::span(bytes).first(size));
  return KRN_Load<uint64_t>(bytes.data(), kLittleEndian);
}

// Whole words without a wanted bit are passed over where they lie in the cache.
RecID KRN_BitSetFile::ScanForward(RecID after, bool wanted, RecID last) {
  const uint64_t end = std::min<uint64_t>(uint64_t{8} * GetByteCount(), last);
  for (uint64_t bit = after; bit < end; bit = RoundDown(bit, kWordBits) + kWordBits) {
    if (bit % kWordBits == 0) {
      const uint64_t wholeBytes = RoundDown(end - bit, kWordBits) / 8;
      const ByteSpan bytes = Borrow(mHeaderSize + bit / 8, kWordBytes);
      const ByteSpan whole = bytes.first(std::min<uint64_t>(bytes.size(), wholeBytes));
      const uint64_t passed =
          wanted ? PassClearWords(mHeaderSize + bit / 8, whole) : CountPassedWords(whole, kAllBits);
      if (passed != 0) {
        bit += passed * kWordBits - kWordBits;  // the loop steps over the last one
        continue;
      }
    }
    const uint64_t word = ReadWord(static_cast<uint32_t>(bit / kWordBits));
    const uint64_t matches = (wanted ? word : ~word) >> bit % kWordBits;
    if (matches == 0) continue;
    const uint64_t found = bit + std::countr_zero(matches);
    return found < end ? static_cast<RecID>(found + 1) : kNoRecord;
  }
  return kNoRecord;
}

// A search for a set bit in a map that has none, as a null map without a NULL is, would read the
// whole map each time. What it found clear is listed under the stamp of its block, which changes
// whenever the block's bytes do, or are loaded anew; so the list needs no word from the writers.
uint64_t KRN_BitSetFile::PassClearWords(uint64_t position, ByteSpan bytes) {
  // A set bit close by, as in a bitmap of records, is found sooner than the list is looked up.
  constexpr size_t kNearBytes = 8 * kWordBytes;
  if (const uint64_t near = CountPassedWords(bytes.first(std::min(bytes.size(), kNearBytes)), 0);
      near * kWordBytes < kNearBytes) {
    return near;
  }
  const uint64_t stamp = GetBorrowedStamp();
  const uint64_t end = position + bytes.size();
  uint64_t passed = 0;
  const auto listed = mClearBlocks.find(stamp);
  if (listed != mClearBlocks.end() && listed->second.from <= position &&
      position < listed->second.to) {
    passed = (std::min(listed->second.to, end) - position) / kWordBytes;
  }
  passed += CountPassedWords(bytes.subspan(passed * kWordBytes), 0);

  const uint64_t to = position + passed * kWordBytes;
  if (listed != mClearBlocks.end() && listed->second.from <= to && position <= listed->second.to) {
    listed->second = {std::min(listed->second.from, position), std::max(listed->second.to, to)};
    return passed;
  }
  if (mClearBlocks.size() >= kMostClearBlocks) mClearBlocks.clear();
  mClearBlocks[stamp] = {position, to};
  return passed;
}

RecID KRN_BitSetFile::MoveCursor(RecID found) {
  if (found != kNoRecord) mCursor = found;
  return found;
}

}  // namespace korrindel
