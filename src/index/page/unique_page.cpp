#include "index/page/unique_page.h"

#include <optional>
#include <utility>

#include "index/secondary/secondary_index.h"
#include "kernel/base/error.h"
#include "kernel/base/search.h"

namespace korrindel {
namespace {

constexpr uint16_t kHeaderSize = 4;

}  // namespace

KRN_UniquePage::KRN_UniquePage(KRN_SecondaryIndex& index)
    : KRN_ArrayPage(index, kHeaderSize, index.GetKeyFormat().GetSize()) {}

void KRN_UniquePage::ListKeys(std::span<const RecID> records, std::vector<KRN_KeyRecords>& keys) {
  const ByteSpan page = View();
  for (uint32_t entry = 0; entry < records.size(); ++entry) {
    keys.push_back({KRN_Load<RecID>(GetKey(page, entry)), false, records.subspan(entry, 1)});
  }
}

// The keys of a page often grow about evenly, as a table's numbers do, so the entry is guessed from
// the keys at the ends of what is left (KRN_FindLastNotAfter) rather than found by halving: a page
// of even keys takes a few tests, on as few of its lines, and an uneven one at most about three
// times the tests of halving. There a place p stands for the first p entries and has the key of the
// last of them, and the place sought is the last one whose keys all lie below the target. A page
// whose keys have no gap, as those of numbers counted from 1 have, gives the entry without a
// search: its keys are distinct, so there the key of entry i is the first key plus i.
KRN_IndexPage::Slots KRN_UniquePage::LocateInPage() {
  const ByteSpan page = View();
  const uint32_t count = GetCount(page);
  const uint64_t target = mFormat.GetOrdinal(mTarget.key);
  const auto ordinalOf = [&](uint32_t entry) { return mFormat.GetOrdinal(GetKey(page, entry)); };
  // Appending is the common case of an insertion, and all that a build does.
  if (count == 0) return {0, 0};
  const uint64_t last = ordinalOf(count - 1);
  if (last < target) return {count, count};
  const uint64_t first = ordinalOf(0);
  if (first >= target) return {0, first == target};
  // The key found is compared all the same, so that a damaged page gives no record of another key.
  const uint32_t entry =
      last - first == count - 1
          ? static_cast<uint32_t>(target - first)
          : KRN_FindLastNotAfter(
                1, count, target - 1,
                [&](uint32_t place) { return ordinalOf(place - 1) >= target; },
                [&](uint32_t place) { return std::optional<uint64_t>(ordinalOf(place - 1)); });
  const bool found = ordinalOf(entry) == target;
  return {entry, entry + found};
}

void KRN_UniquePage::OnKeyMissing(Slots slots) {
  mVacancy = {GetChangeCount(), mFormat.GetOrdinal(mTarget.key), GetLogicalPage(), slots.first};
}

bool KRN_UniquePage::FindPageForInsert() {
  const std::optional<Vacancy> vacancy = std::exchange(mVacancy, std::nullopt);
  mKnownEntry.reset();
  const bool holds = vacancy && vacancy->changeCount == GetChangeCount() &&
                     vacancy->ordinal == mFormat.GetOrdinal(mTarget.key) &&
                     vacancy->page >= GetFirstPageOfRun() && vacancy->page <= GetLastPageOfRun();
  if (!holds) {
    FindPage();
    return true;
  }
  GoToPage(vacancy->page);
  mKnownEntry = vacancy->entry;
  return true;
}

bool KRN_UniquePage::InsertAtPosition() {
  if (const std::optional<uint32_t> entry = std::exchange(mKnownEntry, std::nullopt)) {
    return InsertEntry(*entry);
  }
  const Slots slots = LocateInPage();
  if (slots.GetCount() != 0) throw xKRN_FieldIsUnique();
  return InsertEntry(slots.first);
}

bool KRN_UniquePage::DeleteAtPosition() {
  const Slots slots = LocateInPage();
  if (slots.GetCount() == 0 || GetRecord(View(), slots.first) != mTarget.record) {
    throw xKRN_SXCorrupted();
  }
  RemoveEntry(slots.first);
  return true;
}

}  // namespace korrindel
