/*
 * Builds an index file from the stored column while holding the index's key lock. Run creates the
 * file, Fill reads the records' values and passes their keys to a sorter, and the sorter inserts
 * them into the index. The key count is written last, after the insertion is complete. Until the
 * very end a scope guard stands ready to delete the file, so an early return or an exception
 * leaves none behind.
 */
#include "index/build/indexer_task.h"

#include <memory>

#include "fields/base_field.h"
#include "fields/column_reader.h"
#include "index/build/field_sorter.h"
#include "index/secondary/secondary_index.h"
#include "index/table/table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/sets/bit_set.h"
#include "kernel/volume/data_file.h"

namespace korrindel {
namespace {

// Such a field has its whole text as its one key, so the keys can be made without the field's
// help.
bool IsPlainString(const KRN_BaseField& field) {
  const KRN_FieldType type = field.GetType();
  return (type == KRN_FieldType::String || type == KRN_FieldType::VarChar) &&
         !field.IsIndexedByWords();
}

std::unique_ptr<KRN_FieldSorter> CreateSorter(KRN_SecondaryIndex& index, uint32_t recordCount,
                                              KRN_Task& task) {
  if (index.GetKeyFormat().IsText()) {
    return std::make_unique<KRN_FieldSorterStr>(index, recordCount, task);
  }
  return std::make_unique<KRN_FieldSorter>(index, recordCount, task);
}

}  // namespace

KRN_IndexerTask::KRN_IndexerTask(std::string_view title, KRN_SecondaryIndex& index)
    : KRN_Task(title), mIndex(index), mField(index.GetField()) {}

void KRN_IndexerTask::Run() {
  const KRN_MutexLocker lock(mIndex.mKeyLock);
  const KRN_TaskStateGuard running(*this);
  // Checked under the lock, so a second task that had to wait finds the finished file. The guard
  // that deletes is made after this, and cannot hit a file that was there before.
  if (mIndex.Exists()) return;

  KRN_ScopeExit discard([this] { mIndex.Delete(); });
  mIndex.Create();
  const uint32_t recordCount = mIndex.GetTable().GetRecordCount();
  // An empty table keeps its newly created index, with nothing to fill in.
  if (recordCount == 0) return discard.Disarm();

  mIndex.Load();
  // Declared after `discard` and so destroyed before it: on a failure the file is closed first and
  // deleted then.
  KRN_FileCloser use(mIndex);
  Fill(recordCount);
  // The guard is still armed here, so a stopped run deletes its partial file.
  if (!IsRunning()) return;

  // Until now the count has marked the file as stale, in case the process dies.
  mIndex.SetKeyCount(recordCount);
  ReportProgress(kProgressAllSteps);
  mIndex.Flush();
  use.Close();
  mIndex.GetVolume().Flush();
  discard.Disarm();
  ReportProgress(kProgressComplete);
}

void KRN_IndexerTask::Fill(uint32_t recordCount) {
  // The reader's mirror of the field may name itself to the index, and does not outlive the pass.
  const KRN_ScopeExit restoreField([this] { mIndex.SetField(mField); });
  const auto records = mIndex.GetTable().GetAllRecords();
  const auto sorter = CreateSorter(mIndex, recordCount, *this);
  KRN_ProgressMeter progress(*this, recordCount, /*passes=*/2);
  if (!mIndex.GetKeyFormat().IsText() || IsPlainString(mField)) {
    FillByColumn(*records, *sorter, progress);
  } else {
    FillByRecord(*records, *sorter, progress);
  }
  // Add flushes by itself only when the budget is reached. The rest, often everything, is inserted
  // here, as the sorter's destructor does not do it.
  sorter->Flush();
}

void KRN_IndexerTask::FillByColumn(const KRN_BitSet& records, KRN_FieldSorter& sorter,
                                   KRN_ProgressMeter& progress) {
  KRN_ColumnReader reader(mField);
  const bool isText = mIndex.GetKeyFormat().IsText();
  KRN_KeyBuffer textKey;
  records.ForEachBatch([&](std::span<const RecID> batch) {
    const KRN_ValueBatch& values = reader.ReadBatch(batch);
    for (size_t i = 0; i < batch.size(); ++i) {
      // A null value gets no key.
      if (values.IsNull(i)) continue;
      const ByteSpan value = values.GetBytes(i);
      // One buffer serves all the texts, because the sorter copies the key before the next value
      // overwrites it.
      if (isText) KRN_CopyToPascalString(AsText(value), textKey);
      sorter.Add(isText ? textKey.data() : value.data(), batch[i]);
    }
    return progress.Step(batch.size());
  });
}

void KRN_IndexerTask::FillByRecord(const KRN_BitSet& records, KRN_FieldSorter& sorter,
                                   KRN_ProgressMeter& progress) {
  KRN_ColumnReader reader(mField);
  records.ForEach([&](RecID record) {
    reader.Read(record, [&](KRN_BaseField& value) { value.AddToIndex(record, &sorter); });
    return progress.Step();
  });
}

}  // namespace korrindel
