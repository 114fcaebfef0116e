#include "index/secondary/index_reader.h"

#include <algorithm>
#include <utility>

#include "index/secondary/secondary_index.h"
#include "index/table/table.h"
#include "kernel/base/error.h"

namespace korrindel {

// A ready index is current, and has its stretches in memory.
KRN_IndexReader::KRN_IndexReader(KRN_SecondaryIndex& index)
    : mIndex(&index), mRecords(std::exchange(index.mSpareRecords, {})) {
  index.DeleteIfEmptyAndStale();
  if (!index.IsReady()) index.MakeReady(/*pendingRecords=*/0);
  mStretches = index.FindStretches({});
  index.mReaders.push_back(this);
}

// A reader that has read a few records, as for the first rows of an ORDER BY, leaves their room to
// the next reader of the index, so that a query that is asked again and again takes no memory for
// them. The room of a long reading is given back, not kept.
KRN_IndexReader::~KRN_IndexReader() {
  if (!mIndex) return;
  std::erase(mIndex->mReaders, this);
  if (mRecords.capacity() <= kSpareRecords &&
      mRecords.capacity() > mIndex->mSpareRecords.capacity()) {
    mRecords.clear();
    mIndex->mSpareRecords = std::move(mRecords);
  }
}

void KRN_IndexReader::ReadUpTo(size_t count) {
  if (mRecords.size() >= count || mComplete) return;
  if (mFailure) std::rethrow_exception(mFailure);
  ReadOn(count - mRecords.size());
}

std::vector<RecID> KRN_IndexReader::TakeAll() {
  ReadUpTo(SIZE_MAX);
  return std::move(mRecords);
}

void KRN_IndexReader::ReadOn(size_t count) {
  KRN_SecondaryIndex& index = *mIndex;
  const KRN_FileCloser use(index);
  if (count == SIZE_MAX) mRecords.reserve(index.GetTable().GetRecordCount());
  const size_t read = mRecords.size();
  const size_t wanted = read + std::min(std::max(count, read), SIZE_MAX - read);
  for (KRN_PageStretch& stretch : mStretches) {
    const size_t from = mRecords.size();
    index.ReadStretch(stretch, wanted, mRecords);
    RequireEachOnce(from);
    if (stretch.from < stretch.to) return;
  }
  mComplete = true;
  std::erase(index.mReaders, this);
  mIndex = nullptr;
}

void KRN_IndexReader::RequireEachOnce(size_t from) {
  const std::span<const RecID> read = std::span(mRecords).subspan(from);
  mIndex->RequireFound(read, nullptr, nullptr);
  // While few records are read, as for the first page of an ORDER BY, they are checked against a
  // sorted copy, which costs what they cost; a bit for each record of the table would cost its
  // whole length at the first reading.
  // The copy holds the records from the first on; it is not made for one record alone, which
  // repeats none, so that the first row costs no memory of its own.
  const size_t records = mIndex->GetTable().GetRecordCount();
  if (mSeen.empty() && mRecords.size() * kSortedRecordBits < records) {
    if (mRecords.size() <= 1) return;
    const auto old = static_cast<std::ptrdiff_t>(mSorted.size());
    mSorted.insert(mSorted.end(), mRecords.begin() + old, mRecords.end());
    std::sort(mSorted.begin() + old, mSorted.end());
    std::inplace_merge(mSorted.begin(), mSorted.begin() + old, mSorted.end());
    if (std::adjacent_find(mSorted.begin(), mSorted.end()) != mSorted.end()) mIndex->ThrowDamaged();
    return;
  }
  // After deletions record numbers lie above the count, so the bits grow to whatever is read.
  const auto see = [&](std::span<const RecID> records) {
    for (const RecID record : records) {
      if (record >= mSeen.size()) mSeen.resize(std::max(2 * mSeen.size(), size_t{record} + 1));
      if (mSeen[record]) mIndex->ThrowDamaged();
      mSeen[record] = true;
    }
  };
  if (mSeen.empty()) {
    mSeen.resize(records + 1);
    mSorted = {};
    see(std::span(mRecords).first(from));
  }
  see(read);
}

void KRN_IndexReader::LetGo(bool readRest) noexcept {
  try {
    if (readRest) ReadOn(SIZE_MAX);
  } catch (...) {
    mFailure = std::current_exception();
  }
  if (!mComplete && !mFailure) mFailure = std::make_exception_ptr(xKRN_DatabaseIsNotOpened());
  mIndex = nullptr;
}

}  // namespace korrindel
