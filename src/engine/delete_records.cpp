#include "engine/delete_records.h"

#include "engine/base_object.h"
#include "engine/object_table.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {

void ENG_DeleteRecords::Run() {
  const KRN_TaskStateGuard running(*this);
  const uint32_t count = mRecords.GetCount();
  if (count == 0) return;

  ENG_ObjectTable& table = mObject.GetTable();
  KRN_ProgressMeter progress(*this, count);
  mRecords.ForEach([&](RecID record) {
    // A deletion loads the record that follows, which often is the next to go.
    const bool free = table.GetRecordLockOwner(record) == 0;
    if (free && (table.GetCurrentRecord() == record || table.GoToRecord(record))) {
      mObject.DeleteRecord();
    }
    return progress.Step();
  });
  if (!IsRunning()) return;
  ReportProgress(kProgressAllSteps);
  ReportProgress(kProgressComplete);
}

}  // namespace korrindel
