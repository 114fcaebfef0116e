/*
 * Finds places in pages of counted keys, checks such pages, and edits them in place. Keys grow
 * upwards and records downwards, so an edit moves bytes on one side or both and brings the
 * header's numbers, which later walks depend on, into line. The editor writes the same bytes that
 * its base view reads, so a changed header or key shows in the getters at once. That is why sizes
 * are taken before SetKeys is called, and why the header is swapped first after reading and last
 * before writing.
 */
#include "index/page/counted_layout.h"

#include <cstring>

namespace korrindel {
namespace {

// The entries that lie before some offset.
struct KeysBefore {
  uint32_t count = 0;
  uint32_t lastEntry = 0;
};

KeysBefore FindKeysBefore(const KRN_CountedView& page, uint32_t end) {
  KeysBefore keys;
  for (uint32_t entry = 0; entry < end; entry = page.NextKeyEntry(entry)) {
    keys = {keys.count + 1, entry};
  }
  return keys;
}

}  // namespace

// With as many records as keys, each counter is 1, so the index of a fixed-size entry is the
// answer. That holds only while no counter is 0, so this must not be called between InsertKeyEntry
// and InsertRecord. Otherwise the shorter side is summed: with 8-byte entries that count 2, 3 and
// 1, entry 16 lies in the upper half of 24 bytes and yields 6 - 1 = 5.
uint32_t KRN_CountedView::GetRecordsBefore(uint32_t entry) const {
  const auto sum = [this](uint32_t from, uint32_t to) {
    uint32_t records = 0;
    for (; from < to; from = NextKeyEntry(from)) records += GetCounter(from);
    return records;
  };
  const uint32_t end = GetKeysAreaSize();
  if (GetKeyCount() == GetRecordCount() && !mFormat.IsText()) return entry / GetFixedEntrySize();
  return entry < end / 2 ? sum(0, entry) : GetRecordCount() - sum(entry, end);
}

bool KRN_CountedView::IsSound(KRN_ByteOrder order) const {
  if (GetUsedSpace() > mPage.size()) return false;
  const uint32_t end = GetKeysAreaSize();
  KeysBefore keys;
  uint64_t records = 0;
  for (uint32_t entry = 0; entry < end; entry = NextKeyEntry(entry)) {
    // An entry that overruns the keys area ends the walk before its counter is read.
    if (NextKeyEntry(entry) > end) return false;
    const uint32_t counter = KRN_ConvertOrder(GetCounter(entry), order);
    if (counter == 0) return false;
    // The sum has 64 bits so that large counters cannot wrap round to the expected number.
    records += counter;
    keys = {keys.count + 1, entry};
  }
  return keys.count == GetKeyCount() && records == GetRecordCount() &&
         (keys.count == 0 || keys.lastEntry == GetLastKeyEntry());
}

void KRN_CountedEditor::InsertKeyEntry(uint32_t entry, KRN_Key key) {
  const uint32_t length = mFormat.GetLength(key);
  const uint32_t size = length + kCounterSize;
  const uint32_t end = GetKeysAreaSize();
  // An entry opened before others moves the last one up by `size`. At the end, which includes an
  // empty page, the new entry is itself the last.
  SetKeys(GetKeyCount() + 1, entry == end ? entry : GetLastKeyEntry() + size, end + size);
  std::memmove(EditKey(entry + size), GetKey(entry), end - entry);
  std::memcpy(EditKey(entry), key, length);
  // This has to follow the key, because CounterAt finds the counter by the key's length.
  SetCounter(entry, 0);
}

void KRN_CountedEditor::RemoveKeyEntry(uint32_t entry) {
  const uint32_t next = NextKeyEntry(entry);
  const uint32_t size = next - entry;
  const uint32_t end = GetKeysAreaSize();
  // Entries have no link back, so when the last one goes, its predecessor is found by a walk from
  // the first. If none is left, this gives 0.
  const uint32_t lastEntry =
      next == end ? FindKeysBefore(*this, entry).lastEntry : GetLastKeyEntry() - size;
  SetKeys(GetKeyCount() - 1, lastEntry, end - size);
  std::memmove(EditKey(entry), GetKey(next), end - next);
  std::memset(EditKey(end - size), 0, size);
}

void KRN_CountedEditor::InsertRecord(uint32_t entry, uint32_t index, RecID record) {
  const uint32_t count = GetRecordCount();
  uint8_t* slot = mBytes + RecordAt(count);
  // Higher indexes lie at lower addresses: with 5 records and index 2, records 4, 3 and 2 move
  // down one place, which frees slot 2.
  std::memmove(slot, slot + sizeof(RecID), (count - index) * sizeof(RecID));
  KRN_Store<RecID>(mBytes + RecordAt(index), record);
  SetRecordCount(count + 1);
  SetCounter(entry, GetCounter(entry) + 1);
}

void KRN_CountedEditor::RemoveRecord(uint32_t entry, uint32_t index) {
  const uint32_t last = GetRecordCount() - 1;
  uint8_t* slot = mBytes + RecordAt(last);
  std::memmove(slot + sizeof(RecID), slot, (last - index) * sizeof(RecID));
  SetRecordCount(last);
  SetCounter(entry, GetCounter(entry) - 1);
  if (GetCounter(entry) == 0) RemoveKeyEntry(entry);
}

void KRN_CountedEditor::AppendKeys(const KRN_CountedView& other, uint32_t entry) {
  const uint32_t end = GetKeysAreaSize();
  const uint32_t size = other.GetKeysAreaSize() - entry;
  std::memcpy(EditKey(end), other.GetKey(entry), size);
  SetKeys(GetKeyCount() + other.GetKeyCount() - FindKeysBefore(other, entry).count,
          end + other.GetLastKeyEntry() - entry, end + size);
  AppendRecords(other, other.GetRecordsBefore(entry));
}

void KRN_CountedEditor::TruncateKeys(uint32_t entry) {
  // This and GetRecordsBefore walk the entries, so both run before bytes are cleared and the keys'
  // size is cut.
  const KeysBefore kept = FindKeysBefore(*this, entry);
  SetRecordCount(GetRecordsBefore(entry));
  std::memset(EditKey(entry), 0, GetKeysAreaSize() - entry);
  SetKeys(kept.count, kept.lastEntry, entry);
}

void KRN_CountedEditor::MoveRecordsTo(KRN_CountedEditor& empty, uint32_t count) {
  const uint32_t kept = GetRecordCount() - count;
  empty.InsertKeyEntry(0, GetKey(0));
  empty.SetCounter(0, count);
  empty.AppendRecords(*this, kept);
  SetCounter(0, kept);
  SetRecordCount(kept);
}

void KRN_CountedEditor::AppendRecords(const KRN_CountedView& other, uint32_t first) {
  const uint32_t added = other.GetRecordCount() - first;
  const uint32_t count = GetRecordCount() + added;
  // The highest record has the lowest address, so the copy starts at the last record on both
  // pages.
  std::memcpy(mBytes + RecordAt(count - 1), &other.mPage[other.RecordAt(first + added - 1)],
              added * sizeof(RecID));
  SetRecordCount(count);
}

void KRN_CountedEditor::SetKeys(uint32_t count, uint32_t lastEntry, uint32_t size) {
  KRN_Store<uint16_t>(mBytes + kKeyCountAt, count);
  if (!mFormat.IsText()) return;
  KRN_Store<uint16_t>(mBytes + kLastEntryAt, lastEntry);
  KRN_Store<uint16_t>(mBytes + kKeysSizeAt, size);
}

bool KRN_CountedEditor::SwapAfterRead() {
  SwapHeader();
  if (!IsSound(KRN_ByteOrder::Foreign)) {
    // A second swap restores the header, and the entries have not been touched yet.
    SwapHeader();
    return false;
  }
  SwapEntries(&KRN_KeyFormat::SwapAfterRead);
  return true;
}

void KRN_CountedEditor::SwapBeforeWrite() {
  SwapEntries(&KRN_KeyFormat::SwapBeforeWrite);
  SwapHeader();
}

// Needs the header in native order, for the end of the walk and the record count. The step to the
// next entry follows the swap of its key, so swapKey must not change what GetLength returns.
void KRN_CountedEditor::SwapEntries(void (KRN_KeyFormat::*swapKey)(uint8_t*) const) {
  for (uint32_t entry = 0; entry < GetKeysAreaSize(); entry = NextKeyEntry(entry)) {
    (mFormat.*swapKey)(EditKey(entry));
    KRN_SwapInPlace<uint32_t>(mBytes + CounterAt(entry));
  }
  const uint32_t count = GetRecordCount();
  KRN_SwapInPlace<RecID>(mBytes + mPage.size() - count * sizeof(RecID), count);
}

}  // namespace korrindel
