#pragma once

#include <string_view>

#include "kernel/base/task.h"

namespace korrindel {

class ENG_BaseObject;
class KRN_BitSet;

// Deletes the records of a set one by one. It passes over a record that is refused, that is gone by
// then, or that any thread has locked, the calling one included.
class ENG_DeleteRecords final : public KRN_Task {
 public:
  // Borrows the set.
  ENG_DeleteRecords(ENG_BaseObject& object, const KRN_BitSet& records,
                    std::string_view title = "DeleteRecords")
      : KRN_Task(title), mObject(object), mRecords(records) {}

  void Run() override;

 private:
  ENG_BaseObject& mObject;
  const KRN_BitSet& mRecords;
};

}  // namespace korrindel
