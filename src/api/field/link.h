// A link connects the records of two tables, its branches. The contracts are those of ENG_Link.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/link/link.h"

namespace korrindel {

class APX_BaseObject;

class APX_Link {
 public:
  virtual ~APX_Link() = default;

  // Null while it is unbound.
  virtual ENG_Link* GetEngineLink() const = 0;

  // False for a link that is a field.
  virtual bool IsRelation() const = 0;
  virtual const std::string& GetName() const = 0;
  uint16_t GetBranchCount() const { return 2; }
  virtual APX_BaseObject* GetBranchTable(ENG_Branch branch) const = 0;
  virtual ENG_BranchInfo GetBranchInfo(ENG_Branch branch) const = 0;
  virtual void SetBranchInfo(ENG_Branch branch, ENG_RelType relType) = 0;

  bool CanDeleteRecord(const APX_BaseObject& table) const;
  bool LinkRecords(ENG_RecordPair pair);
  void UnlinkRecords(ENG_RecordPair pair);

  // These ask from one table about the other, and answer neutrally unless the link connects the
  // two. A table that is linked with itself asks from the first branch.
  std::string_view GetBranchName(const APX_BaseObject& from, const APX_BaseObject& to) const;
  uint32_t CountLinked(const APX_BaseObject& from, RecID record, const APX_BaseObject& to) const;
  std::unique_ptr<KRN_ArraySet> FindLinked(const APX_BaseObject& from, RecID record,
                                           const APX_BaseObject& to) const;
  std::unique_ptr<KRN_ArraySet> GetLinkedArraySet(const APX_BaseObject& from, RecID record,
                                                  const APX_BaseObject& to) const;
  std::unique_ptr<KRN_BitSet> FindAllLinked(const APX_BaseObject& from,
                                            const APX_BaseObject& to) const;

 private:
  std::optional<ENG_Branch> FindBranch(const APX_BaseObject& from, const APX_BaseObject& to) const;
};

}  // namespace korrindel
