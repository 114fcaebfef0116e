// A bit set keeps one bit for each record from 1 to its bit count, as the bit files do:
//
//   record n  ->  byte (n - 1) / 8, bit (n - 1) % 8, low bit first
//
// The bitmap is a whole number of 32-bit words with at least one byte to spare. The spare bits are
// always clear, which lets every operation work on 64 records at a time.

#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kernel/base/scope_exit.h"
#include "kernel/base/types.h"
#include "kernel/sets/set.h"

namespace korrindel {

// The number of bits set in the words.
uint32_t KRN_CountBits(std::span<const uint64_t> words);

class KRN_BitSet final : public KRN_Set {
 public:
  // Indexes of 32-bit words, both inclusive; empty when last < first.
  struct WordRange {
    int32_t first;
    int32_t last;
  };

  // An empty set that covers the records 1 to `bitCount`.
  explicit KRN_BitSet(uint32_t bitCount = 0) { Allocate(bitCount); }
  // The same, holding those of `members` that it covers.
  KRN_BitSet(uint32_t bitCount, const KRN_Set& members);

  // Empties the set and makes it cover the records 1 to `bitCount`.
  void Allocate(uint32_t bitCount);

  uint32_t GetBitCount() const { return mBitCount; }
  // The size of the bitmap with its spare bytes; 0 when it covers no record.
  uint32_t GetByteSize() const { return mBitCount == 0 ? 0 : (GetUsedByteCount() / 4 + 1) * 4; }

  // A record that the set does not cover, 0 among them, is no member and cannot be made one.
  bool Contains(RecID record) const override {
    return Covers(record) && (mWords[WordOf(record)] & MaskOf(record)) != 0;
  }
  void SetBit(RecID record) {
    if (Covers(record)) mWords[WordOf(record)] |= MaskOf(record);
  }
  // The same for each of `records`. Where they follow one another many to a word, as a range of an
  // index often lists them, each word's bits are gathered and it is written once: a write for each
  // record would wait on the one before to the same word.
  void SetBits(std::span<const RecID> records) {
    size_t at = SIZE_MAX;
    uint64_t bits = 0;
    for (const RecID record : records) {
      if (!Covers(record)) continue;
      if (WordOf(record) != at) {
        if (at != SIZE_MAX) mWords[at] |= bits;
        at = WordOf(record);
        bits = 0;
      }
      bits |= MaskOf(record);
    }
    if (at != SIZE_MAX) mWords[at] |= bits;
  }
  // The same, telling whether the record was covered and no member before.
  bool SetBitIfClear(RecID record) {
    if (!Covers(record)) return false;
    uint64_t& word = mWords[WordOf(record)];
    const uint64_t before = word;
    word |= MaskOf(record);
    return word != before;
  }
  void ClearBit(RecID record) {
    if (Covers(record)) mWords[WordOf(record)] &= ~MaskOf(record);
  }
  // The same, telling whether the record was a member.
  bool ClearBitIfSet(RecID record) {
    if (!Covers(record)) return false;
    uint64_t& word = mWords[WordOf(record)];
    const uint64_t before = word;
    word &= ~MaskOf(record);
    return word != before;
  }
  // Adds the covered records from `from` to `to`, both inclusive.
  void SetRange(RecID from, RecID to);

  // The bytes that hold the covered records, without the spare ones.
  ByteSpan GetBytes() const {
    return {reinterpret_cast<const uint8_t*>(mWords.data()), GetUsedByteCount()};
  }
  // The same as words of 64 bits: record n is bit (n - 1) % 64 of word (n - 1) / 64.
  std::span<const uint64_t> GetWords() const { return mWords; }
  // Lets fill(MutableByteSpan) write those bytes; bits beyond the bit count are dropped afterwards.
  template <class Filler>
  void FillBytes(Filler&& fill) {
    const KRN_ScopeExit tidy([this] { ClearSpareBits(); });
    fill(MutableByteSpan(reinterpret_cast<uint8_t*>(mWords.data()), GetUsedByteCount()));
  }

  // The same as words of 64 bits, for fill(std::span<uint64_t>).
  template <class Filler>
  void FillWords(Filler&& fill) {
    const KRN_ScopeExit tidy([this] { ClearSpareBits(); });
    fill(std::span<uint64_t>(mWords));
  }

  void Invert();
  // These three work on the bytes that both bitmaps have, and leave the rest of this one alone. So
  // an intersection with a smaller set keeps the members beyond that set's bitmap.
  void Union(const KRN_BitSet& other);
  void Intersect(const KRN_BitSet& other);
  void Subtract(const KRN_BitSet& other);
  // Whether every member is one of `other`.
  bool IsWithin(const KRN_BitSet& other) const;

  // The nearest member above, or below, any number; 0 when there is none.
  RecID FindNext(RecID record) const;
  RecID FindPrev(RecID record) const;
  // The highest member, or 0.
  RecID FindLast() const { return Contains(mBitCount) ? mBitCount : FindPrev(mBitCount); }

  // These two walk the bitmap from its start. FindNth counts from 1 and gives 0 for none.
  uint32_t CountBits() const;
  RecID FindNth(uint32_t n) const;

  // From the first to the last word with a member. Without members, `first` is the word count.
  WordRange GetUsedWordRange() const;

  // Calls visit(RecID first, uint32_t count) for each run of consecutive members, in order. A
  // full word of the bitmap costs one step, however many records it holds.
  template <class Visitor>
  void ForEachRun(Visitor&& visit) const;
  // The number of those runs, at most `limit`: a run that reaches the limit ends the count.
  uint32_t CountRuns(uint32_t limit = UINT32_MAX) const;

  bool IsEmpty() const override { return FindNext(kNoRecord) == kNoRecord; }
  uint32_t GetCount() const override { return CountBits(); }
  std::unique_ptr<KRN_SetIterator> MakeIterator() const override;
  std::span<const RecID> ReadBatch(uint32_t& position, std::span<RecID> buffer) const override;

 private:
  static constexpr uint32_t kWordBits = 64;

  static size_t WordOf(RecID record) { return (record - 1) / kWordBits; }
  static uint64_t MaskOf(RecID record) { return uint64_t{1} << (record - 1) % kWordBits; }
  bool Covers(RecID record) const { return record - 1 < mBitCount; }
  uint32_t GetUsedByteCount() const { return mBitCount / 8 + (mBitCount % 8 != 0); }
  void ClearSpareBits();

  std::vector<uint64_t> mWords;  // just enough for the covered records; spare bytes are not kept
  uint32_t mBitCount = 0;
};

// Calls visit(uint32_t firstBit, uint32_t count) for each run of set bits in the words, low bit
// first, in order; a run goes on across words. A full word within a run costs one step.
template <class Visitor>
void KRN_ForEachRunOfBits(std::span<const uint64_t> words, Visitor&& visit) {
  constexpr int kWordBits = 64;
  bool open = false;
  uint32_t first = 0;  // of the run that is open, which ends before `next`
  uint32_t next = 0;
  for (size_t index = 0; index < words.size(); ++index) {
    uint64_t word = words[index];
    if (word == 0) continue;
    const auto base = static_cast<uint32_t>(index * kWordBits);
    if (word == ~uint64_t{0} && open && next == base) {
      next += kWordBits;
      continue;
    }
    for (uint32_t bit = 0; word != 0;) {
      const int skipped = std::countr_zero(word);
      bit += skipped;
      word >>= skipped;
      const int ones = std::countr_one(word);
      const uint32_t start = base + bit;
      if (!open || start != next) {
        if (open) visit(first, next - first);
        first = start;
        open = true;
      }
      next = start + ones;
      bit += ones;
      word = ones == kWordBits ? 0 : word >> ones;
    }
  }
  if (open) visit(first, next - first);
}

template <class Visitor>
void KRN_BitSet::ForEachRun(Visitor&& visit) const {
  KRN_ForEachRunOfBits(mWords,
                       [&](uint32_t firstBit, uint32_t count) { visit(firstBit + 1, count); });
}

// A new set that covers as many records as the larger operand, or as the smaller one.
std::unique_ptr<KRN_BitSet> KRN_BitSetUnion(const KRN_BitSet& a, const KRN_BitSet& b);
std::unique_ptr<KRN_BitSet> KRN_BitSetIntersection(const KRN_BitSet& a, const KRN_BitSet& b);

// A new iterator stands on record 1, whether or not that is a member.
class KRN_BitSetIterator final : public KRN_SetIterator {
 public:
  explicit KRN_BitSetIterator(const KRN_BitSet& set) : mSet(set) {}

  // These place the iterator on a record, member or not. Seek refuses one that is not covered.
  bool Seek(RecID record) { return record <= mSet.GetBitCount() && MoveTo(record); }
  void Rewind() { mPosition = 1; }
  void SeekLastBit() { mPosition = mSet.GetBitCount(); }

  RecID GetCurrent() const override { return mPosition; }
  bool First() override { return MoveTo(mSet.FindNext(kNoRecord)); }
  bool Last() override { return MoveTo(mSet.FindLast()); }
  bool Next() override { return MoveTo(mSet.FindNext(mPosition)); }
  bool Prev() override { return MoveTo(mSet.FindPrev(mPosition)); }
  bool MoveToNth(uint32_t n) override {
    mPosition = mSet.FindNth(n);
    return mPosition != kNoRecord;
  }

 private:
  bool MoveTo(RecID record) {
    if (record == kNoRecord) return false;
    mPosition = record;
    return true;
  }

  const KRN_BitSet& mSet;
  RecID mPosition = 1;
};

}  // namespace korrindel
