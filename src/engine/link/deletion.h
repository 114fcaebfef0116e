// Deleting a record may delete others, which in turn have links and children of their own. So a
// deletion is first planned, by reading only, and carried out when nothing stands against it:
//
//   1. Starting from the record, a work list gathers every record that has to go. Each is visited
//      once, so cycles end, and no chain is too long for the stack.
//   2. The pointers at those records are judged. One whose own record goes is of no concern; any
//      other either restricts, or will be set to 0.
//   3. Run clears the pointers, removes the pairs of binary links, and deletes the rows.
//
// A lock on a record that a link would change or delete refuses the deletion, whoever holds it.

#pragma once

#include <functional>
#include <unordered_set>
#include <vector>

#include "kernel/base/types.h"
#include "kernel/sets/array_set.h"

namespace korrindel {

class ENG_BaseObject;
class F_ObjectPTR;

class ENG_Deletion {
 public:
  // One of these is called, once. False when the deletion is refused, or there is no such record.
  // They raise CorruptedChain and WrongEncryptionKey.
  bool PlanRecord(ENG_BaseObject& object, RecID record);
  // Plans what must happen around the base object, whose own rows are left to the caller. Pointers
  // at one that is being dropped neither restrict nor are cleared.
  bool PlanAllRecords(ENG_BaseObject& object, bool dropping);

  // Carries out a plan that was not refused.
  void Run();

  // ---- What the links say meanwhile

  // These records go too.
  void Take(ENG_BaseObject& object, const KRN_Set& records);
  // All records go too. Only for ENG_Link::OnDeleteAllRecords.
  void TakeAll(ENG_BaseObject& object);
  // These records point at one that goes.
  void AddPointers(F_ObjectPTR& field, KRN_ArraySet holders);
  // Something to be done before the rows are deleted.
  void AddStep(std::function<void()> step) { mSteps.push_back(std::move(step)); }

 private:
  struct Record {
    ENG_BaseObject* object;
    RecID id;

    bool operator==(const Record&) const = default;
  };
  struct RecordHash {
    size_t operator()(const Record& record) const noexcept;
  };
  struct Pointers {
    F_ObjectPTR* field = nullptr;
    KRN_ArraySet holders;
  };

  bool Complete();
  void Reach(Record record);
  void Visit(Record record);
  // Lets every link that stands on the record's base object say what its going means.
  void AskLinks(Record record);
  bool PassToChildren(Record record);
  void Empty(ENG_BaseObject& object);
  bool Goes(Record record) const;
  bool IsEmptied(const ENG_BaseObject& object) const;
  bool JudgePointers(Pointers& pointers) const;
  void DeleteRows();

  Record mFirst{};  // apart from the containers, so that a lone record needs none of them
  std::unordered_set<Record, RecordHash> mReached;
  std::unordered_set<Record, RecordHash> mAncestorRows;  // that go with the rows of mRows
  std::vector<Record> mPending;
  std::vector<Record> mRows;
  std::vector<ENG_BaseObject*> mEmptied;  // the first is that of PlanAllRecords
  std::vector<Pointers> mPointers;
  std::vector<std::function<void()>> mSteps;
  const ENG_BaseObject* mDropped = nullptr;
  bool mRefused = false;
};

}  // namespace korrindel
