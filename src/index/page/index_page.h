// What the four page layouts of an index have in common.
//
// Whatever its layout, a page is a list of record numbers in the order of (key, record). So a place
// in the index is a page and an index into that list, and a range of keys is what lies between two
// places. A layout only has to find a key's part of the list, and to add and remove a record.

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "index/secondary/first_byte_dir.h"
#include "index/secondary/key_format.h"
#include "kernel/base/types.h"
#include "kernel/page/logical_page.h"

namespace korrindel {

class KRN_SecondaryIndex;

// The records of one key that lie on one page.
struct KRN_KeyRecords {
  RecID keyAsRecord;  // means something only where keys are record numbers
  bool continued;     // the key has records on the previous page too
  std::span<const RecID> records;
};

class KRN_IndexPage : public KRN_LogicalPage {
 public:
  // A unique index refuses a key that it has with FieldIsUnique; any other ignores a pair it has.
  void Insert(KRN_Key key, RecID record);
  // A missing pair is IndexCorrupted, except on an ordinary counted or string page.
  void Remove(KRN_Key key, RecID record);

  bool FindKey(KRN_Key key);
  virtual uint32_t CountKey(KRN_Key key);

  // Where the keys from `key` on begin, and where those up to `key` end.
  KRN_PagePosition PositionFrom(KRN_Key key, bool inclusive) { return Position(key, !inclusive); }
  KRN_PagePosition PositionTo(KRN_Key key, bool inclusive) { return Position(key, inclusive); }
  // Where the records of `key` lie: {PositionFrom(key, true), PositionTo(key, true)}, found by one
  // descent wherever they end before their page does.
  KRN_PageStretch StretchOf(KRN_Key key);

  // Calls visit(std::span<const RecID>) with the records of the stretch, a page at a time.
  template <class Visitor>
  void ForEachPage(const KRN_PageStretch& stretch, Visitor&& visit) {
    Walk(stretch, [&](Slots slots) { visit(ReadRecords(slots)); });
  }

  // Appends the records of the stretch to `records`, until there are `count` more or the stretch
  // ends, and moves its start behind them. A page that fails to load leaves the stretch behind the
  // records of the pages before it, so that a further call goes on where this one stopped.
  void AppendRecords(KRN_PageStretch& stretch, size_t count, std::vector<RecID>& records);

  // Calls visit(const KRN_KeyRecords&) for each key of each page of the stretch.
  template <class Visitor>
  void ForEachKey(const KRN_PageStretch& stretch, Visitor&& visit) {
    Walk(stretch, [&](Slots slots) {
      for (const KRN_KeyRecords& key : ReadKeys(slots)) visit(key);
    });
  }

 protected:
  // Part of a page's list of records.
  struct Slots {
    uint32_t GetCount() const { return end - first; }

    uint32_t first;
    uint32_t end;
  };

  struct Pair {
    KRN_Key key;
    RecID record;
  };

  KRN_IndexPage(KRN_SecondaryIndex& index, uint16_t headerSize);

  // ---- What a layout supplies. These work on the current page, and on the target pair.

  virtual uint32_t GetRecordCount() = 0;
  virtual void CopyRecords(Slots slots, RecID* to) = 0;
  // Appends all keys of the page, whose records are given.
  virtual void ListKeys(std::span<const RecID> records, std::vector<KRN_KeyRecords>& keys) = 0;
  // The lowest pair that belongs on the page. Its record is 0 unless the key is continued.
  virtual Pair GetLowestPair() = 0;
  // The records of the target key; where it has none, the place for them.
  virtual Slots LocateInPage() = 0;

  // Goes to the page that is to take the target. False when that has to be a new page, for which
  // it has called StartPage.
  virtual bool FindPageForInsert();
  // Enters the target. False when there is no room.
  virtual bool InsertAtPosition() = 0;
  // Enters the target into an empty page.
  virtual void InsertFirst() = 0;
  // For a page without room: enters the target into a new page instead, if that is its place.
  virtual bool StartNextPage() = 0;
  // Removes the target. False when it is not there, and that is to be ignored.
  virtual bool DeleteAtPosition() = 0;
  virtual bool IgnoresMissingPairs() const { return false; }
  // FindKey has found the target's key missing from the current page, where it would go to `slots`.
  virtual void OnKeyMissing(Slots /*slots*/) {}

  virtual uint64_t GetDigest(Pair pair) const { return mFormat.GetDigest(pair.key, pair.record); }

  // ---- What a layout may use

  // Makes the pair the target. False when the run of its first byte has no page.
  bool Aim(KRN_Key key, RecID record);
  // Inserts a page and enters the target there.
  void StartPage(uint32_t page);
  int CompareTargetWith(KRN_Key key) const { return mFormat.Compare(mTarget.key, key); }

  // The first index in [first, end) for which isBefore(index) is false, or `end`.
  template <class Predicate>
  static uint32_t LowerBound(uint32_t first, uint32_t end, Predicate isBefore) {
    // Appending is the common case, and all that a build does.
    if (first == end || isBefore(end - 1)) return end;
    for (uint32_t count = end - first; count > 1; count -= count / 2) {
      first += isBefore(first + count / 2 - 1) ? count / 2 : 0;
    }
    return first;
  }

  // The target's record among the ascending getRecord(slot); where it is missing, its place.
  template <class Getter>
  Slots LocateTargetRecord(Slots slots, Getter getRecord) const {
    const uint32_t slot = LowerBound(slots.first, slots.end,
                                     [&](uint32_t i) { return getRecord(i) < mTarget.record; });
    return {slot, slot + (slot < slots.end && getRecord(slot) == mTarget.record)};
  }

  KRN_SecondaryIndex& mIndex;
  const KRN_KeyFormat& mFormat;
  Pair mTarget{};

 private:
  uint64_t ComputeFence() final { return GetDigest(GetLowestPair()); }
  bool StartsAfterTarget() final;
  void OnPageInserted(uint32_t page) final;
  void OnPageRemoved(uint32_t page) final;

  KRN_PagePosition Position(KRN_Key key, bool behindKey);
  std::span<const RecID> ReadRecords(Slots slots);
  std::span<const KRN_KeyRecords> ReadKeys(Slots slots);

  // Makes each page of the stretch current, and calls visit(Slots) with its share.
  template <class Visitor>
  void Walk(const KRN_PageStretch& stretch, Visitor visit) {
    const KRN_PagePosition from = stretch.from;
    const KRN_PagePosition to = stretch.to;
    for (uint32_t page = from.page; KRN_PagePosition{page, 0} < to; ++page) {
      GoToPage(page);
      const Slots slots{page == from.page ? from.entry : 0,
                        page == to.page ? to.entry : GetRecordCount()};
      if (slots.first < slots.end) visit(slots);
    }
  }

  uint8_t mFirstByte = 0;  // of the target
  // What visitors get is copied, so that they are free to use the cache.
  std::vector<RecID> mRecords;
  std::vector<KRN_KeyRecords> mKeys;
};

}  // namespace korrindel
