#include "query/join/join_builder.h"

#include <algorithm>
#include <new>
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
  const KRN_BitSet& selection = *mSelections[added];
  KRN_BitSet leftOver = link.Keeps(added) ? selection : KRN_BitSet();

  auto extended = std::make_unique<ENG_JoinSet_Disk>(mTuples->GetWidth() + 1, *mTuples);
  std::vector<RecID> selected;
  PartnerFinder partners(link, joined);
  mTuples->ForEachRow([&](std::span<const RecID> tuple) {
    const std::span<const RecID> found = partners.Find(tuple[column]);
    selected.resize(std::max<size_t>(found.size(), 1));
    size_t count = 0;
    for (const RecID partner : found) {
      selected[count] = partner;
      count += selection.Contains(partner);
    }
    if (count == 0 && keepsTuples) selected[count++] = kNoRecord;
    extended->AppendRows(tuple, std::span(selected).first(count));
    if (leftOver.GetBitCount() == 0) return;
    for (const RecID partner : std::span(selected).first(count)) leftOver.ClearBit(partner);
  });
  const std::vector<RecID> missing(mTuples->GetWidth(), kNoRecord);
  leftOver.ForEach([&](RecID record) { extended->AppendRows(missing, {&record, 1}); });

  mJoinedEntries.push_back(added);
  mTuples = std::move(extended);
}

void ENG_JoinSet_Builder::FilterStep(const SQL_LInfo& link) {
  const size_t columnA = FindColumn(link.entryA);
  const size_t columnB = FindColumn(link.entryB);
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
    return result;
  }
  std::vector<RecID> row(entries.size());
  mTuples->ForEachRow([&](std::span<const RecID> tuple) {
    bool differs = result.GetRowCount() == 0;
    for (size_t i = 0; i < row.size(); ++i) {
      differs |= std::exchange(row[i], tuple[columns[i]]) != tuple[columns[i]];
    }
    if (differs || !dropRepeats) result.AppendRow(row);
  });
  return result;
}

}  // namespace korrindel
