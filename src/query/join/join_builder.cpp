#include "query/join/join_builder.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "engine/data_base.h"
#include "kernel/base/error.h"
#include "kernel/sets/bit_set.h"
#include "query/join/disk_join_set.h"
#include "query/join/ram_join_set.h"
#include "sql/select/query.h"

namespace korrindel {
namespace {

// Asks a link from one of its entries, but only once for a run of tuples with the same record.
class PartnerFinder {
 public:
  PartnerFinder(const SQL_LInfo& link, uint32_t entry)
      : mSearch(link.link->PrepareSearch(link.GetBranchOf(entry))) {}

  std::span<const RecID> Find(RecID record) {
    if (record != mRecord) mPartners = mSearch->FindLinked(record);
    mRecord = record;
    return mPartners;
  }

 private:
  std::unique_ptr<ENG_LinkSearch> mSearch;
  RecID mRecord = kNoRecord;
  std::span<const RecID> mPartners;
};

// The records that a step adds to the tuples as their last column, chosen from the partners by the
// selection of their entry. Where they are many, or the step keeps the records it leaves unused, a
// copy of the selection holds those not yet used, and clearing one bit of it tells both that a
// partner is selected and that it is new. So the step also learns the records of its column as a
// bit set, as long as no two rows hold the same one and none holds 0: the rows are then as many as
// a bit set of the table costs words, as the totals over them want it.
class AddedRecords {
 public:
  AddedRecords(const KRN_BitSet& selection, bool keepsUnused)
      : mSelection(selection),
        mKeepsUnused(keepsUnused),
        mAllUpTo(FindAllUpTo(selection)),
        mLost(selection.GetBitCount() == 0) {
    if (keepsUnused) mUnused.emplace(selection);
  }

  // Puts those of the partners that are selected into `kept`, in order, and returns how many.
  size_t Select(std::span<const RecID> partners, std::vector<RecID>& kept) {
    if (mLost && !mKeepsUnused) mUnused.reset();
    kept.resize(std::max<size_t>(partners.size(), 1));
    size_t count = 0;
    if (!mUnused) {
      for (const RecID partner : partners) {
        kept[count] = partner;
        count += IsSelected(partner);
      }
      return count;
    }
    for (const RecID partner : partners) {
      kept[count] = partner;
      if (mUnused->ClearBitIfSet(partner)) {
        ++count;
      } else if (IsSelected(partner)) {
        ++count;
        mLost = true;
      }
    }
    return count;
  }

  // After rows were appended to the tuples with `records` as their last column; `selected` tells
  // whether Select gave them.
  void Appended(std::span<const RecID> records, bool selected, const ENG_JoinSet_Disk& tuples) {
    if (mLost) return;
    if (mUnused) {
      if (!selected) std::ranges::for_each(records, [this](RecID record) { Use(record); });
      return;
    }
    if (tuples.GetRowCount() < mSelection.GetBitCount() / 64) return;
    mUnused.emplace(mSelection);
    tuples.ForEachRow([this](std::span<const RecID> tuple) { Use(tuple.back()); });
  }

  // Calls visit(RecID) with each selected record that no row holds, where the step keeps them.
  template <class Visitor>
  void ForEachUnused(Visitor visit) {
    if (!mKeepsUnused) return;
    mUnused->ForEach(visit);
    mAllUsed = true;
  }

  // Null where the records repeat or a row has none, and where they were too few to be marked.
  std::shared_ptr<const KRN_BitSet> TakeMembers() {
    if (mLost || !mUnused) return nullptr;
    auto members = std::make_shared<KRN_BitSet>(mSelection);
    if (!mAllUsed) members->Subtract(*mUnused);
    return members;
  }

 private:
  void Use(RecID record) { mLost = mLost || !mUnused->ClearBitIfSet(record); }

  static RecID FindAllUpTo(const KRN_BitSet& selection) {
    const RecID last = selection.FindLast();
    return selection.GetCount() == last ? last : kNoRecord;
  }

  // A bit of a large table is a read from memory, which a selection of all the records up to its
  // last spares.
  bool IsSelected(RecID record) const {
    return mAllUpTo != kNoRecord ? record - 1 < mAllUpTo : mSelection.Contains(record);
  }

  const KRN_BitSet& mSelection;
  const bool mKeepsUnused;
  const RecID mAllUpTo;  // the last record of a selection that holds every one before it
  bool mLost;
  bool mAllUsed = false;
  std::optional<KRN_BitSet> mUnused;
};

}  // namespace

ENG_JoinSet_Builder::ENG_JoinSet_Builder(ENG_DataBase& database, std::span<const SQL_LInfo> links,
                                         std::vector<std::unique_ptr<KRN_BitSet>> selections)
    : mDataBase(database), mLinks(links), mSelections(std::move(selections)) {}

ENG_JoinSet_Builder::~ENG_JoinSet_Builder() = default;

void ENG_JoinSet_Builder::Build() {
  if (IsBoundToBeEmpty()) return;
  StartWithDriver(mLinks.front());

  std::vector<bool> done(mLinks.size());
  for (bool progress = true; std::exchange(progress, false);) {
    for (size_t i = 0; i < mLinks.size(); ++i) {
      if (!done[i] && Apply(mLinks[i])) done[i] = progress = true;
    }
  }
  if (mJoinedEntries.size() != mSelections.size()) throw xKRN_Exception(KRN_Error::MissingLink);
}

bool ENG_JoinSet_Builder::IsBoundToBeEmpty() const {
  const auto isInner = [](const SQL_LInfo& link) { return link.kind == SQL_Token::Equal; };
  const auto isEmpty = [](const auto& selection) { return selection->IsEmpty(); };
  return std::ranges::all_of(mLinks, isInner) && std::ranges::any_of(mSelections, isEmpty);
}

void ENG_JoinSet_Builder::StartWithDriver(const SQL_LInfo& link) {
  const bool aDrives = mSelections[link.entryA]->GetCount() <= mSelections[link.entryB]->GetCount();
  const uint32_t driver = aDrives ? link.entryA : link.entryB;
  mJoinedEntries = {driver};
  mTuples = std::make_unique<ENG_JoinSet_Disk>(1, mDataBase);
  mSelections[driver]->ForEach([this](RecID record) { mTuples->AppendRow({&record, 1}); });
}

bool ENG_JoinSet_Builder::Apply(const SQL_LInfo& link) {
  const bool hasA = FindColumn(link.entryA) < mJoinedEntries.size();
  const bool hasB = FindColumn(link.entryB) < mJoinedEntries.size();
  if (hasA && hasB) {
    FilterStep(link);
  } else if (hasA) {
    ExtendStep(link, link.entryA, link.entryB);
  } else if (hasB) {
    ExtendStep(link, link.entryB, link.entryA);
  }
  return hasA || hasB;
}

void ENG_JoinSet_Builder::ExtendStep(const SQL_LInfo& link, uint32_t joined, uint32_t added) {
  const size_t column = FindColumn(joined);
  const bool keepsTuples = link.Keeps(joined);
  AddedRecords records(*mSelections[added], link.Keeps(added));

  auto extended = std::make_unique<ENG_JoinSet_Disk>(mTuples->GetWidth() + 1, *mTuples);
  std::vector<RecID> selected;
  PartnerFinder partners(link, joined);
  mTuples->ForEachRow([&](std::span<const RecID> tuple) {
    size_t count = records.Select(partners.Find(tuple[column]), selected);
    const bool unmatched = count == 0 && keepsTuples;
    if (unmatched) selected[count++] = kNoRecord;
    const std::span<const RecID> last = std::span(selected).first(count);
    extended->AppendRows(tuple, last);
    records.Appended(last, !unmatched, *extended);
  });
  const std::vector<RecID> missing(mTuples->GetWidth(), kNoRecord);
  records.ForEachUnused([&](RecID record) { extended->AppendRows(missing, {&record, 1}); });
  mLastColumnMembers = records.TakeMembers();

  mJoinedEntries.push_back(added);
  mTuples = std::move(extended);
}

void ENG_JoinSet_Builder::FilterStep(const SQL_LInfo& link) {
  const size_t columnA = FindColumn(link.entryA);
  const size_t columnB = FindColumn(link.entryB);
  mLastColumnMembers.reset();
  auto kept = std::make_unique<ENG_JoinSet_Disk>(mTuples->GetWidth(), *mTuples);
  PartnerFinder partners(link, link.entryA);
  mTuples->ForEachRow([&](std::span<const RecID> tuple) {
    if (std::ranges::binary_search(partners.Find(tuple[columnA]), tuple[columnB])) {
      kept->AppendRow(tuple);
    }
  });
  mTuples = std::move(kept);
}

size_t ENG_JoinSet_Builder::FindColumn(uint32_t entry) const {
  return std::ranges::find(mJoinedEntries, entry) - mJoinedEntries.begin();
}

ENG_JoinSet_Ram ENG_JoinSet_Builder::GetResult(std::span<const uint32_t> entries,
                                               bool dropRepeats) const {
  ENG_JoinSet_Ram result(static_cast<uint32_t>(entries.size()));
  if (!mTuples) return result;
  // Rows are counted in 32 bits.
  if (mTuples->GetRowCount() >= UINT32_MAX) throw std::bad_alloc();
  if (!dropRepeats) result.Reserve(static_cast<uint32_t>(mTuples->GetRowCount()));

  std::vector<size_t> columns;
  for (const uint32_t entry : entries) columns.push_back(FindColumn(entry));
  // All the columns in the order of the tuples, rows and all: copied a batch at a time.
  bool inOrder = !dropRepeats && columns.size() == mTuples->GetWidth();
  for (size_t i = 0; inOrder && i < columns.size(); ++i) inOrder = columns[i] == i;
  if (inOrder) {
    mTuples->ForEachBatch([&](std::span<const RecID> batch) { result.AppendRows(batch); });
  } else {
    std::vector<RecID> row(entries.size());
    mTuples->ForEachRow([&](std::span<const RecID> tuple) {
      bool differs = result.GetRowCount() == 0;
      for (size_t i = 0; i < row.size(); ++i) {
        differs |= std::exchange(row[i], tuple[columns[i]]) != tuple[columns[i]];
      }
      if (differs || !dropRepeats) result.AppendRow(row);
    });
  }
  // Rows that differ in the column are not repeats.
  const auto last = std::ranges::find(columns, mTuples->GetWidth() - 1);
  if (mLastColumnMembers && last != columns.end()) {
    result.SetMembers(static_cast<uint32_t>(last - columns.begin()), mLastColumnMembers);
  }
  return result;
}

}  // namespace korrindel
