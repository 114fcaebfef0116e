// What a base object asks of its links.

#include <algorithm>
#include <vector>

#include "engine/base_object.h"
#include "engine/link/deletion.h"
#include "engine/link/link.h"
#include "engine/object_table.h"

namespace korrindel {

ENG_Link* ENG_BaseObject::FindLink(std::string_view name) const {
  const auto found = std::ranges::find(mLinks, name, &ENG_Link::GetName);
  return found == mLinks.end() ? nullptr : *found;
}

uint32_t ENG_BaseObject::CountLinksTo(const ENG_BaseObject& other) const {
  return static_cast<uint32_t>(
      std::ranges::count_if(mLinks, [&](ENG_Link* link) { return link->Connects(*this, other); }));
}

// Counts n from 1: where three links are listed and the first and third connect the two objects, n
// = 2 passes the first and returns the third. Null when fewer than n connect them.
ENG_Link* ENG_BaseObject::GetLinkTo(const ENG_BaseObject& other, uint32_t n) const {
  for (ENG_Link* link : mLinks) {
    if (link->Connects(*this, other) && --n == 0) return link;
  }
  return nullptr;
}

bool ENG_BaseObject::CanDeleteRecord() {
  return ENG_Deletion().PlanRecord(*this, GetCurrentRecord());
}

bool ENG_BaseObject::DeleteRecord() {
  ENG_Deletion deletion;
  // The plan is complete before Run starts, so a refusal leaves every record as it was.
  if (!deletion.PlanRecord(*this, GetCurrentRecord())) return false;
  deletion.Run();
  return true;
}

void ENG_BaseObject::ApplyDeletionToAll(bool dropping) {
  ENG_Deletion deletion;
  // Thrown before anything has changed. Rows of this object itself are still there after Run.
  if (!deletion.PlanAllRecords(*this, dropping)) throw xENG_RelationIsNotEmpty();
  deletion.Run();
}

void ENG_BaseObject::CheckLinksCanDrop() {
  for (ENG_Link* link : mLinks) link->CheckCanDrop();
}

void ENG_BaseObject::DropLinks() {
  // A copy, because a link that drops itself also detaches from this object, which would change
  // mLinks under the loop.
  const std::vector<ENG_Link*> lastFirst(mLinks.rbegin(), mLinks.rend());
  for (ENG_Link* link : lastFirst) link->OnDropBaseObject(*this);
}

}  // namespace korrindel
