// An indexed table keeps the indexes and sort maps of its fields in step with its records, and
// refuses a value that a Unique field already holds.
//
// An index can always be made again from the records. So one that cannot follow a change is
// dropped, the change stands, and the index is built anew when it is next used.

#pragma once

#include <memory>

#include "index/table/table.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {

class KRN_ColumnRange;

class KRN_IndexedTable : public KRN_Table {
 public:
  using KRN_Table::KRN_Table;

  // ---- Files

  void OpenOrCreate() override;
  void Create() override;
  void DeleteFiles() override;

  // ---- Records. A duplicate raises FieldIsUnique and changes nothing: on every update, and on an
  // add with `check`.

  RecID AddRecord(bool check = true) override;
  // A field that was assigned the value it holds is neither written nor indexed again.
  void UpdateRecord(bool check = true) override;
  void DeleteRecord(bool force = false) override;

  void CheckFieldBeforeAdd(KRN_BaseField& field) override;
  void CheckFieldBeforeUpdate(KRN_BaseField& field) override;

  // ---- Indexes

  // Also replaces those that cannot be opened. A field whose build fails stays without a file. Does
  // nothing while the database says that indexes are not to be built.
  virtual void BuildMissingIndexes();
  // Also builds every index anew, last: a change that did not finish may have stored a value and
  // not its keys, or the keys of a record that is given up.
  void Recover() override;
  // Deletes the files of all indexes and sort maps.
  virtual void DeleteIndexes();
  // For a bulk load: those indexes are not kept up until CreateIndexObjects, or a search, brings
  // them back. Returns whether a unique index remains.
  virtual bool DropNonUniqueIndexes();
  void CreateIndexObjects();

  // A new, open map for an Indexed field; null when the field has no index to give an order, or no
  // record number is in use. A failure drops the index too. See KRN_BaseField::GetSortMap.
  std::unique_ptr<KRN_SM> BuildSortMap(KRN_BaseField& field);

  // ---- Searches

  // The records that satisfy a tree over this table's fields, or inherited ones. Never null: a leaf
  // that its field cannot evaluate selects nothing, with or without NOT.
  std::unique_ptr<KRN_BitSet> SelectByCondition(const SQL_Condition& condition);
  // The same in ascending order for a lone "field = value", at a cost that does not grow with the
  // table. Null for any other condition.
  std::unique_ptr<KRN_ArraySet> SelectByKey(const SQL_Condition& condition);
  // The records of a condition that is one range of a field of this table, "a > x", "a <= y" or
  // "a > x AND a <= y", to be found in its column a block at a time, where its index finds the
  // range wide (column_range.h). Null for any other condition, and for a narrow range.
  std::unique_ptr<KRN_ColumnRange> FindWideRange(const SQL_Condition& condition);
  // The records that satisfy the search text of every field, all of which it uses up. Null when no
  // field imposes a condition.
  std::unique_ptr<KRN_BitSet> SearchByFieldQueries();

 private:
  // What was found by a field of `other`, as records of this table, which extend those.
  virtual std::unique_ptr<KRN_BitSet> CarryOver(std::unique_ptr<KRN_BitSet> found,
                                                const KRN_Table& /*other*/) const {
    return found;
  }
  std::unique_ptr<KRN_BitSet> SelectLeaf(const SQL_Condition& leaf) const;
};

}  // namespace korrindel
