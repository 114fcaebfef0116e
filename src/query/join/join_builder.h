// Joins the selected records of a query's FROM entries along its links, one link at a time.
//
// The tuples start as the records of one entry, the driver: that of the first link with the smaller
// selection. A link that leads from the tuples to a new entry extends each tuple by each of its
// selected partners there. A link between two entries that are both in the tuples filters them,
// whatever its kind. A link that touches neither waits for a later pass.
//
//   FROM a, b WHERE a.x *=* b.y        (1)  ->  (1, 7) (1, 8)    partners ascend
//                                      (2)  ->  (2, 0)           a tuple that is kept without one
//                                               (0, 9)           kept records of b come last

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace korrindel {

class ENG_DataBase;
class ENG_JoinSet_Disk;
class ENG_JoinSet_Ram;
class KRN_BitSet;
struct SQL_LInfo;

class ENG_JoinSet_Builder {
 public:
  // One selection for each of at least two FROM entries, which the links connect.
  ENG_JoinSet_Builder(ENG_DataBase& database, std::span<const SQL_LInfo> links,
                      std::vector<std::unique_ptr<KRN_BitSet>> selections);
  ~ENG_JoinSet_Builder();
  ENG_JoinSet_Builder(const ENG_JoinSet_Builder&) = delete;
  ENG_JoinSet_Builder& operator=(const ENG_JoinSet_Builder&) = delete;

  // Call it once. Searching a link makes its key fields Indexed for good.
  void Build();
  // The tuples, with a column for each of the given FROM entries. `dropRepeats` leaves out a row
  // that equals the one before it.
  ENG_JoinSet_Ram GetResult(std::span<const uint32_t> entries, bool dropRepeats) const;

 private:
  bool IsBoundToBeEmpty() const;
  void StartWithDriver(const SQL_LInfo& link);
  // False, and no step, when the link touches none of the joined entries.
  bool Apply(const SQL_LInfo& link);
  void ExtendStep(const SQL_LInfo& link, uint32_t joined, uint32_t added);
  void FilterStep(const SQL_LInfo& link);
  // The tuple column of an entry; the width of the tuples when it is not joined.
  size_t FindColumn(uint32_t entry) const;

  ENG_DataBase& mDataBase;
  std::span<const SQL_LInfo> mLinks;
  std::vector<std::unique_ptr<KRN_BitSet>> mSelections;
  std::vector<uint32_t> mJoinedEntries;       // by tuple column
  std::unique_ptr<ENG_JoinSet_Disk> mTuples;  // null when the join is bound to be empty
  // The records of the tuples' last column, where the last step could tell them.
  std::shared_ptr<const KRN_BitSet> mLastColumnMembers;
};

}  // namespace korrindel
