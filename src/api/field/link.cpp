#include "api/field/link.h"

#include "api/base_object.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {

bool APX_Link::CanDeleteRecord(const APX_BaseObject& table) const {
  ENG_Link* link = GetEngineLink();
  return link && table.IsBound() && link->CanDeleteRecord(*table.GetEngineTable());
}

bool APX_Link::LinkRecords(ENG_RecordPair pair) {
  ENG_Link* link = GetEngineLink();
  return link && link->LinkRecords(pair);
}

void APX_Link::UnlinkRecords(ENG_RecordPair pair) {
  if (ENG_Link* link = GetEngineLink()) link->UnlinkRecords(pair);
}

std::optional<ENG_Branch> APX_Link::FindBranch(const APX_BaseObject& from,
                                               const APX_BaseObject& to) const {
  const ENG_Link* link = GetEngineLink();
  if (!link || !from.IsBound() || !to.IsBound()) return std::nullopt;
  if (!link->Connects(*from.GetEngineTable(), *to.GetEngineTable())) return std::nullopt;
  return link->FindBranch(*from.GetEngineTable());
}

std::string_view APX_Link::GetBranchName(const APX_BaseObject& from,
                                         const APX_BaseObject& to) const {
  const std::optional<ENG_Branch> branch = FindBranch(from, to);
  return branch ? GetEngineLink()->GetBranchName(*branch) : std::string_view();
}

uint32_t APX_Link::CountLinked(const APX_BaseObject& from, RecID record,
                               const APX_BaseObject& to) const {
  const std::optional<ENG_Branch> branch = FindBranch(from, to);
  return branch ? GetEngineLink()->CountLinked(*branch, record) : 0;
}

std::unique_ptr<KRN_ArraySet> APX_Link::FindLinked(const APX_BaseObject& from, RecID record,
                                                   const APX_BaseObject& to) const {
  const std::optional<ENG_Branch> branch = FindBranch(from, to);
  return branch ? GetEngineLink()->FindLinked(*branch, record) : nullptr;
}

std::unique_ptr<KRN_ArraySet> APX_Link::GetLinkedArraySet(const APX_BaseObject& from,
                                                          RecID /*record*/,
                                                          const APX_BaseObject& to) const {
  return FindBranch(from, to) ? GetEngineLink()->GetLinkedArraySet() : nullptr;
}

std::unique_ptr<KRN_BitSet> APX_Link::FindAllLinked(const APX_BaseObject& from,
                                                    const APX_BaseObject& to) const {
  const std::optional<ENG_Branch> branch = FindBranch(from, to);
  return branch ? GetEngineLink()->FindAllLinked(*branch) : nullptr;
}

}  // namespace korrindel
