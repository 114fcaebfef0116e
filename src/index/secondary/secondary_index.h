// The index of one field: its keys with their record numbers, in key order, in a page file.
//
//      0  u16 inventory pages, u16 zero, u32 key count, u32 page size
//   1024  the first-byte directory (first_byte_dir.h)
//   2048  the pages: the inventory first, then index pages in the layout of the index's kind
//
// The pages are a flat list, searched by halving. The key count says how many records the index
// stands for, those without a key (nulls) included. It is the only test for a stale index: one
// whose count differs from the table's is built again when it is first opened, like a missing one.
//
// An index that is not the one of its field's description holds the pairs of a binary link. The
// table cannot tell what those are, so such an index is always current, and starts out empty.

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fields/keys.h"
#include "index/secondary/first_byte_dir.h"
#include "index/secondary/key_format.h"
#include "kernel/base/error.h"
#include "kernel/base/sync.h"
#include "kernel/base/types.h"
#include "kernel/page/logical_page.h"
#include "kernel/page/page_file.h"

namespace korrindel {

class KRN_ArraySet;
class KRN_BaseField;
class KRN_BitSet;
class KRN_ColumnRange;
class KRN_ColumnReader;
class KRN_IndexPage;
class KRN_IndexReader;
class KRN_Set;
class KRN_Table;

// Every operation opens the index for itself. Holding it open around a loop saves a little time.
// Damage gives IndexCorrupted or InvPageIndex, and so does a record found that the table does not
// have or, in a search for one key, whose value is another; either has the index built anew at its
// next use. Every change first has the readers that are still at work (index_reader.h) read the
// rest.
class KRN_SecondaryIndex : public KRN_PageFile {
 public:
  static constexpr uint32_t kPageSize = 1024;
  static constexpr uint32_t kDataStart = 2048;

  ~KRN_SecondaryIndex() override;
  KRN_SecondaryIndex(const KRN_SecondaryIndex&) = delete;
  KRN_SecondaryIndex& operator=(const KRN_SecondaryIndex&) = delete;

  // The fields that share a description share its index; each names itself before it calls.
  void SetField(KRN_BaseField& field) { mField = &field; }
  KRN_BaseField& GetField() const { return *mField; }

  // Whether a second record for a key is refused with FieldIsUnique.
  bool IsUnique() const { return mUnique; }

  // A search for one key reads the key of each record that it finds through a mirror of the
  // column, which the index keeps, since making one costs more than the search. The column lets
  // go of it whenever its settings, type or files change, and before the field that it mirrors
  // goes; so does the index whenever it changes.
  void ForgetKeyReader() noexcept;
  void ForgetKeyReaderOf(const KRN_BaseField& field) noexcept {
    if (mKeyReaderSource == &field) ForgetKeyReader();
  }

  // ---- The file

  // Writes an empty index, unless the file exists.
  void Create() override;
  // Counts one more user. The first use builds a missing or stale index.
  void Open() override { OpenOrBuild(); }
  // The same, while the table has so many records that the caller is yet to insert. True when it
  // built the index, which then holds those as well.
  bool OpenOrBuild(uint32_t pendingRecords = 0);
  // Deletes the file, if any, and the field's sort map. The next use builds the index again.
  void Delete() override;
  // Forgets everything that was loaded, without writing it back.
  void Reset() override;

  // Fills a missing index from the table's records. A build that fails leaves no file.
  void Build();
  void Rebuild();
  // For damage that a search met, or a record that it found which does not hold the key: the next
  // use builds the index anew, where the volume may be written.
  void NoteDamage() {
    mDamaged = true;
    mReady = false;
  }

  // Whether the file has no index page. Does not open it.
  bool IsEmpty() const;
  // These two speak of the header as it was last loaded.
  bool IsUpToDate(uint32_t pendingRecords = 0) const;
  uint32_t GetKeyCount() const { return mKeyCount; }

  // ---- Changes

  // Counts the record once and enters it under each of the keys; a null has none. The record must
  // be stored by now: when the index has to be built first, the build takes it in instead.
  void InsertKeys(std::span<const KRN_Key> keys, RecID record);
  void InsertKey(KRN_Key key, RecID record) { InsertKeys({&key, 1}, record); }

  // Undoes InsertKeys. Does nothing when the file does not exist.
  void RemoveKeys(std::span<const KRN_Key> keys, RecID record);
  void RemoveKey(KRN_Key key, RecID record) { RemoveKeys({&key, 1}, record); }

  // Enters a pair into the open index, without locking or counting. For the sorters.
  void DoInsertKey(KRN_Key key, RecID record);

  // ---- Searches. An array set is in key order, and in record order within a key.

  bool FindKey(KRN_Key key);
  // The number of records that have the key.
  uint32_t CountKey(KRN_Key key);
  // Adds those records to `found`.
  void AppendRecordsOf(KRN_Key key, KRN_ArraySet& found);

  std::unique_ptr<KRN_ArraySet> FindRange(const KRN_KeyBounds& bounds);
  // A bit count of 0 stands for the table's highest record number.
  std::unique_ptr<KRN_BitSet> FindRangeAsBitSet(const KRN_KeyBounds& bounds, uint32_t bitCount = 0);
  // The records of a range that holds a large share of the keys, to be found in the field's column
  // (column_range.h); null where the range is narrow, holds one key, or the field cannot.
  std::unique_ptr<KRN_ColumnRange> FindWideRange(const KRN_KeyBounds& bounds);

  // For keys that are record numbers of another table: the records whose key is in the set.
  // FindByKeySet sorts its argument.
  std::unique_ptr<KRN_ArraySet> FindByKeySet(KRN_ArraySet& keys);
  std::unique_ptr<KRN_BitSet> FindByRecordSet(const KRN_Set& keys);

  // ---- Sort maps, as arrays with an entry for every record number, 0 included.

  // Gives every record that has a key the rank of that key, counted from `startRank`. Entry 0
  // becomes 0 when the last rank equals the table's record count, else 1.
  void FillSortMap(std::span<uint32_t> ranks, uint32_t startRank);
  // For keys that are record numbers of another table: target[record] = source[key].
  void FillSortMapByKeys(std::span<const uint32_t> source, std::span<uint32_t> target);

  // ---- For the pages and the sorters

  const KRN_KeyFormat& GetKeyFormat() const { return mKeyFormat; }
  KRN_IndexFirstByteDir& GetDirectory() { return mDirectory; }
  KRN_IndexKeyRange GetKeyRange(KRN_Key key) const {
    return mDirectory.GetKeyRange(mKeyDescriptor.firstByte ? mKeyDescriptor.firstByte(key) : 0);
  }
  KRN_PhysicalPage& GetPage() override;

 protected:
  // The file lies on the index volume and is named after the field's table and `ordinal`.
  KRN_SecondaryIndex(uint16_t ordinal, KRN_BaseField& field, bool unique);

  void SetPage(std::unique_ptr<KRN_IndexPage> page);

 private:
  friend class KRN_IndexerTask;
  friend class KRN_IndexReader;

  static constexpr uint32_t kReadAheadSize = 10240;
  // A range of at least 1 / kColumnShare of the pages of an index of at least kColumnPages is
  // found in the column.
  static constexpr uint32_t kColumnShare = 40;
  static constexpr uint32_t kColumnPages = 64;

  Geometry ReadHeader() override;
  void WriteHeader() override;
  void SetKeyCount(uint32_t count);

  KRN_Table& GetTable() const;
  bool BelongsToField() const;
  void FollowField();

  bool IsReady() const { return mReady && IsLoaded(); }
  // Loads the file, or builds it where need be. True in that case.
  bool MakeReady(uint32_t pendingRecords);
  // Makes the existing file ready for use, current or not.
  void Load();

  // Before a change: the readers read the rest, unless the index is going, and let go of it.
  void LetReadersGo(bool readRest = true) noexcept;
  // What a search does first: an empty index that is stale is deleted, so that opening builds it.
  void DeleteIfEmptyAndStale();

  // Whether the bounds take in one key alone.
  bool IsOneKey(const KRN_KeyBounds& bounds) const;
  // The stretches of the open index that hold the keys within the bounds, in key order. The second
  // is empty unless the keys wrap around the directory.
  std::array<KRN_PageStretch, 2> FindStretches(const KRN_KeyBounds& bounds);
  bool IsWorthReadingAhead(const KRN_PageStretch& stretch);
  // Whether reading the whole column finds the records of the stretches faster than the index.
  bool HoldsLargeShare(std::span<const KRN_PageStretch> stretches) const;
  // Whether a range may be found in the field's column: one of more than one key of a field's own
  // index.
  bool MayReadInColumn(const KRN_KeyBounds& bounds) const;
  // FindWideRange, for such a range, with the stretches of the open index that it takes in.
  std::unique_ptr<KRN_ColumnRange> ReadWideRange(const KRN_KeyBounds& bounds,
                                                 std::span<const KRN_PageStretch> stretches);
  // Appends the records of the stretch to `records` until they are `wanted`, and moves the
  // stretch's start behind them. SIZE_MAX wants the whole stretch. Reads ahead where that pays, as
  // the searches do.
  void ReadStretch(KRN_PageStretch& stretch, size_t wanted, std::vector<RecID>& records);

  // Raises IndexCorrupted, and notes the damage, unless each record exists, in `existing` where it
  // is given, and where a key is given holds that key: an index is never believed over the table
  // and the values.
  void RequireFound(std::span<const RecID> records, const KRN_BitSet* existing, KRN_Key key);
  void RequireKeyHeld(std::span<const RecID> records, KRN_Key key);
  // The reader of a field that stores its values; a method field's formula reads other fields,
  // which may go, and so it has a reader made for each search.
  KRN_ColumnReader& GetKeyReader();
  // The table's records, for RequireFound; null for a link's index.
  std::unique_ptr<KRN_BitSet> ReadRecordsToCheck() const;
  [[noreturn]] void ThrowDamaged();
  // Runs `read`, and notes the damage that it meets.
  template <class Read>
  void NotingDamage(Read read) {
    try {
      read();
    } catch (const xKRN_SXCorrupted&) {
      NoteDamage();
      throw;
    }
  }

  // FindStretches, noting the damage that it finds.
  std::array<KRN_PageStretch, 2> ReadStretches(const KRN_KeyBounds& bounds);
  // Opens the index, deleted first where it is empty and stale, and returns
  // search(std::span<const KRN_PageStretch>) of the stretches that the bounds take in.
  template <class Search>
  decltype(auto) SearchStretches(const KRN_KeyBounds& bounds, Search search);
  // These call visit(KRN_PageStretch) and visit(const KRN_KeyRecords&) on the open index.
  template <class Visitor>
  void ForEachStretch(std::span<const KRN_PageStretch> stretches, Visitor visit);
  template <class Visitor>
  void ForEachKey(const KRN_KeyBounds& bounds, Visitor visit);
  // Opens the index and calls visit(std::span<const RecID>) with the records of the range, a page
  // at a time, unchecked.
  template <class Visitor>
  void WalkRange(const KRN_KeyBounds& bounds, Visitor visit);
  // These open the index and call collect(std::span<const RecID>) with what they find.
  template <class Collector>
  void CollectRange(const KRN_KeyBounds& bounds, Collector collect, bool checksKey = false,
                    const KRN_BitSet* existing = nullptr);
  template <class Collector>
  void CollectKeys(std::span<const RecID> ascending, Collector collect);

  KRN_BaseField* mField;
  const bool mUnique;
  KRN_Mutex mKeyLock;
  KRN_Mutex mBuildLock;
  uint32_t mKeyCount = 0;
  bool mReady = false;  // the directory and the page object have followed the loaded header
  bool mDamaged = false;
  KRN_KeyFormat mKeyFormat;
  const KRN_KeyDescriptor mKeyDescriptor;
  KRN_IndexFirstByteDir mDirectory;
  std::unique_ptr<KRN_IndexPage> mPage;
  std::vector<KRN_IndexReader*> mReaders;
  // The room of the last reader that let go before reading far, for the next one.
  std::vector<RecID> mSpareRecords;
  std::unique_ptr<KRN_ColumnReader> mKeyReader;
  const KRN_BaseField* mKeyReaderSource = nullptr;
};

}  // namespace korrindel
