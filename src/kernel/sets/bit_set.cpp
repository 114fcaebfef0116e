/*
 * Works on a bitmap in 64-bit words, where record n is bit (n - 1) % 64 of word (n - 1) / 64.
 * Searches mask off the part of the first word that lies outside the question, then skip words
 * that are 0. They do not compare what they find with the bit count, so they rely on the bits
 * beyond it being clear. Operations that can set such bits therefore mask the last word or end
 * with ClearSpareBits.
 */
#include "kernel/sets/bit_set.h"

#include <algorithm>
#include <array>
#include <bit>

#include "kernel/base/instructions.h"

namespace korrindel {
namespace {

static_assert(std::endian::native == std::endian::little, "the words are also seen as bytes");

constexpr uint64_t kAllBits = ~uint64_t{0};

// The bits of a record's word that stand for it and the records after it, or before it.
uint64_t BitsFrom(RecID record) { return kAllBits << (record - 1) % 64; }
// For record 67 the shift is 63 - 66 % 64 = 61, which leaves the three low bits, for the records
// 65 to 67.
uint64_t BitsUpTo(RecID record) { return kAllBits >> (63 - (record - 1) % 64); }

// The record of the lowest, or highest, bit that is set in the word at `index`.
RecID LowestIn(size_t index, uint64_t word) {
  // The word must not be 0: countr_zero would give 64, and the result would be the first record of
  // the next word.
  return static_cast<RecID>(index * 64 + std::countr_zero(word) + 1);
}
RecID HighestIn(size_t index, uint64_t word) {
  return static_cast<RecID>(index * 64 + 64 - std::countl_zero(word));
}

uint64_t WithoutLowest(uint64_t word) { return word & (word - 1); }

}  // namespace

KRN_BitSet::KRN_BitSet(uint32_t bitCount, const KRN_Set& members) : KRN_BitSet(bitCount) {
  members.ForEach([this](RecID record) { SetBit(record); });
}

void KRN_BitSet::Allocate(uint32_t bitCount) {
  // Zero is handled apart because WordOf(0) wraps round to a huge index. 64 records take one word,
  // 65 take two.
  mWords.assign(bitCount == 0 ? 0 : WordOf(bitCount) + 1, 0);
  mBitCount = bitCount;
}

void KRN_BitSet::SetRange(RecID from, RecID to) {
  from = std::max<RecID>(from, 1);
  to = std::min(to, mBitCount);
  if (from > to) return;

  // For 60 to 70, the loop sets bits 59 to 63 of word 0, and the last line sets bits 0 to 5 of
  // word 1. When both ends share a word the loop does not run, and the two masks are combined.
  uint64_t bits = BitsFrom(from);
  for (size_t i = WordOf(from); i < WordOf(to); ++i, bits = kAllBits) mWords[i] |= bits;
  mWords[WordOf(to)] |= bits & BitsUpTo(to);
}

void KRN_BitSet::ClearSpareBits() {
  if (mBitCount > 0) mWords.back() &= BitsUpTo(mBitCount);
}

void KRN_BitSet::Invert() {
  for (uint64_t& word : mWords) word = ~word;
  ClearSpareBits();
}

void KRN_BitSet::Union(const KRN_BitSet& other) {
  const size_t common = std::min(mWords.size(), other.mWords.size());
  for (size_t i = 0; i < common; ++i) mWords[i] |= other.mWords[i];
  // A larger operand can bring in records that this set does not cover: with 70 records here and
  // 100 there, bits 6 to 35 of word 1 may come over.
  ClearSpareBits();
}

void KRN_BitSet::Subtract(const KRN_BitSet& other) {
  const size_t common = std::min(mWords.size(), other.mWords.size());
  for (size_t i = 0; i < common; ++i) mWords[i] &= ~other.mWords[i];
}

bool KRN_BitSet::IsWithin(const KRN_BitSet& other) const {
  const size_t common = std::min(mWords.size(), other.mWords.size());
  uint64_t outside = 0;
  for (size_t i = 0; i < common; ++i) outside |= mWords[i] & ~other.mWords[i];
  // Members in words that the other set does not have are outside it by definition.
  for (size_t i = common; i < mWords.size(); ++i) outside |= mWords[i];
  return outside == 0;
}

void KRN_BitSet::Intersect(const KRN_BitSet& other) {
  const size_t wholeWords = other.GetByteSize() / 8;
  const size_t common = std::min(mWords.size(), wholeWords);
  for (size_t i = 0; i < common; ++i) mWords[i] &= other.mWords[i];

  // The other bitmap may end in the middle of a word, which it lacks if that half is all spare.
  if (other.GetByteSize() % 8 != 0 && wholeWords < mWords.size()) {
    // If the other set covers 64 records, its bitmap counts 12 bytes but only one word is stored.
    // The low half then counts as 0, which removes the records 65 to 96 here, while the high half
    // of the mask keeps those from 97 on.
    const uint64_t lowHalf = wholeWords < other.mWords.size() ? other.mWords[wholeWords] : 0;
    mWords[wholeWords] &= lowHalf | kAllBits << 32;
  }
}

RecID KRN_BitSet::FindNext(RecID record) const {
  // This also keeps record + 1 from overflowing and its word inside the vector.
  if (record >= mBitCount) return kNoRecord;
  size_t index = WordOf(record + 1);
  uint64_t word = mWords[index] & BitsFrom(record + 1);
  while (word == 0) {
    if (++index == mWords.size()) return kNoRecord;
    word = mWords[index];
  }
  return LowestIn(index, word);
}

RecID KRN_BitSet::FindPrev(RecID record) const {
  if (record <= 1 || mBitCount == 0) return kNoRecord;
  // A start above the covered records is pulled back to the last of them, so that the word exists.
  const RecID start = std::min(record - 1, mBitCount);
  size_t index = WordOf(start);
  uint64_t word = mWords[index] & BitsUpTo(start);
  while (word == 0) {
    if (index == 0) return kNoRecord;
    word = mWords[--index];
  }
  return HighestIn(index, word);
}

// Four counts, so that each word's count waits for none before it, where a single count made
// every addition wait for the last.
KRN_COUNTS_BITS uint32_t KRN_CountBits(std::span<const uint64_t> words) {
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t third = 0;
  uint32_t fourth = 0;
  size_t i = 0;
  for (; i + 4 <= words.size(); i += 4) {
    first += std::popcount(words[i]);
    second += std::popcount(words[i + 1]);
    third += std::popcount(words[i + 2]);
    fourth += std::popcount(words[i + 3]);
  }
  for (; i < words.size(); ++i) first += std::popcount(words[i]);
  return first + second + third + fourth;
}

uint32_t KRN_BitSet::CountBits() const { return KRN_CountBits(mWords); }

KRN_COUNTS_BITS RecID KRN_BitSet::FindNth(uint32_t n) const {
  if (n == 0) return kNoRecord;
  for (size_t index = 0; index < mWords.size(); ++index) {
    uint64_t word = mWords[index];
    const uint32_t count = std::popcount(word);
    // With n = 70 and a full first word, 6 are left for the next word; dropping its five lowest
    // bits leaves the sixth as the lowest.
    if (n <= count) {
      while (--n > 0) word = WithoutLowest(word);
      return LowestIn(index, word);
    }
    n -= count;
  }
  return kNoRecord;
}

KRN_BitSet::WordRange KRN_BitSet::GetUsedWordRange() const {
  const RecID first = FindNext(kNoRecord);
  if (first == kNoRecord) {
    // The pair must be empty by the rule last < first, hence the count and the count less one.
    const auto wordCount = static_cast<int32_t>(GetByteSize() / 4);
    return {wordCount, wordCount - 1};
  }
  return {static_cast<int32_t>((first - 1) / 32), static_cast<int32_t>((FindLast() - 1) / 32)};
}

KRN_COUNTS_BITS uint32_t KRN_BitSet::CountRuns(uint32_t limit) const {
  // A run starts at every member whose lower neighbour is no member.
  uint32_t count = 0;
  uint64_t carry = 0;
  for (const uint64_t word : mWords) {
    // Shifting by one puts each member's bit on its upper neighbour, and carry does so across the
    // word boundary. Bits 0, 1, 2, 4 and 5 shift to 1, 2, 3, 5 and 6, so bits 0 and 4 remain: two
    // runs.
    count += std::popcount(word & ~(word << 1 | carry));
    if (count >= limit) return limit;
    carry = word >> 63;
  }
  return count;
}

std::unique_ptr<KRN_SetIterator> KRN_BitSet::MakeIterator() const {
  return std::make_unique<KRN_BitSetIterator>(*this);
}

// The bookmark is the last record that has been looked at.
std::span<const RecID> KRN_BitSet::ReadBatch(uint32_t& position, std::span<RecID> buffer) const {
  if (position >= mBitCount) return {};
  size_t count = 0;
  uint64_t unread = BitsFrom(position + 1);
  for (size_t index = WordOf(position + 1); index < mWords.size(); ++index, unread = kAllBits) {
    for (uint64_t word = mWords[index] & unread; word != 0; word = WithoutLowest(word)) {
      const RecID record = LowestIn(index, word);
      if (count == buffer.size()) {
        // The buffer is full and this record was not delivered, so the bookmark stops just before
        // it and the next call starts with it.
        position = record - 1;
        return buffer;
      }
      buffer[count++] = record;
    }
  }
  position = mBitCount;
  return buffer.first(count);
}

std::unique_ptr<KRN_BitSet> KRN_BitSetUnion(const KRN_BitSet& a, const KRN_BitSet& b) {
  const bool aIsLarger = a.GetBitCount() > b.GetBitCount();
  // Union keeps the bit count of the set it changes, so a copy of the smaller operand would lose
  // the records beyond its end.
  auto result = std::make_unique<KRN_BitSet>(aIsLarger ? a : b);
  result->Union(aIsLarger ? b : a);
  return result;
}

std::unique_ptr<KRN_BitSet> KRN_BitSetIntersection(const KRN_BitSet& a, const KRN_BitSet& b) {
  const bool aIsSmaller = a.GetBitCount() < b.GetBitCount();
  // Intersect leaves alone what lies beyond the other bitmap, so members there would survive in a
  // copy of the larger operand.
  auto result = std::make_unique<KRN_BitSet>(aIsSmaller ? a : b);
  result->Intersect(aIsSmaller ? b : a);
  return result;
}

}  // namespace korrindel
