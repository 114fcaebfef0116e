/*
 * Keeps the pairs of a binary link in two mirrored indexes and rebuilds either one from the other.
 * Branches come from AddBranch or from the stored properties, and Open then makes the index
 * objects, which the calls on pairs need. Linking and unlinking write both indexes, so questions
 * about pairs may be answered from whichever is handier. Deletion works in two phases: the links
 * are asked while the plan is made, and the steps they add change the indexes when it runs.
 */
#include "engine/link/bin_relation.h"

#include <algorithm>
#include <iterator>

#include "engine/data_base.h"
#include "engine/link/deletion.h"
#include "engine/link/index_search.h"
#include "engine/object_table.h"
#include "engine/schema/sys_item.h"
#include "index/secondary/index_kinds.h"
#include "kernel/base/scope_exit.h"
#include "kernel/volume/file_stream.h"

namespace korrindel {
namespace {

using enum ENG_Branch;

constexpr size_t kBranchCount = std::size(kBothBranches);
constexpr uint16_t kIndexOrdinals[kBranchCount] = {12, 21};

// The branch added first is First, so the order of the AddBranch calls decides which index gets
// which ordinal.
constexpr size_t SlotOf(ENG_Branch branch) { return branch == First ? 0 : 1; }

}  // namespace

ENG_BinRelation::ENG_BinRelation(ENG_DataBase& database, std::string_view name) : mName(name) {
  Register(database);
}

ENG_BinRelation::~ENG_BinRelation() {
  for (const ENG_RelationBranch& branch : mBranches) branch.object->DetachLink(*this);
}

// ---- Branches

auto ENG_BinRelation::GetBranch(ENG_Branch branch) const -> const ENG_RelationBranch& {
  return mBranches[SlotOf(branch)];
}

auto ENG_BinRelation::GetBranch(ENG_Branch branch) -> ENG_RelationBranch& {
  return mBranches[SlotOf(branch)];
}

ENG_BaseObject* ENG_BinRelation::GetBranchBaseObject(ENG_Branch branch) const {
  return SlotOf(branch) < mBranches.size() ? GetBranch(branch).object : nullptr;
}

bool ENG_BinRelation::IsReadOnly() const { return GetBranch(First).object->IsReadOnly(); }

void ENG_BinRelation::AddBranch(ENG_BaseObject& object, ENG_BranchInfo info) {
  if (mBranches.size() == kBranchCount) throw xKRN_Exception(KRN_Error::AssertionFail);
  // Asked before the new branch is added, so it tells whether the other one stands on the same
  // object. Such an object is attached once, and its list holds the link once.
  const bool isListed = FindBranch(object).has_value();
  mBranches.push_back({&object, info, nullptr});
  if (!isListed) object.AttachLink(*this);
}

void ENG_BinRelation::SetBranchInfo(ENG_Branch branch, ENG_BranchInfo info) {
  if (IsReadOnly()) return;
  // The files are touched only when One is gained or lost. This comes before the deletion control
  // is set, so a FieldIsUnique leaves both settings as they were.
  if (IsOne(branch) != (info.relType == ENG_RelType::One)) SetRelType(branch, info.relType);
  GetBranch(branch).info.deletionControl = info.deletionControl;
  StoreChange();
}

// The index of the other branch changes its kind. While it has no file, a failure or a crash costs
// nothing but a refill, so that is when the schema changes.
void ENG_BinRelation::SetRelType(ENG_Branch branch, ENG_RelType type) {
  const ENG_Branch other = ENG_Opposite(branch);
  if (type == ENG_RelType::One) {
    // One on this branch means that a partner has at most one record here. The index counts pairs,
    // while FindAllLinked counts distinct partners: the pairs 1-7 and 2-7 give 2 against 1, as
    // partner 7 has two records, and One is refused.
    const uint32_t pairCount = GetIndex(branch).FindRange({})->GetCount();
    if (FindAllLinked(branch)->GetCount() != pairCount) throw xKRN_FieldIsUnique();
  }
  // Must precede MakeIndex, which replaces the index object through which the old file is deleted.
  GetIndex(other).Delete();
  GetBranch(branch).info.relType = type;
  MakeIndex(other);
  StoreChange();
  RestoreIndex(other);
}

// ---- Files

void ENG_BinRelation::MakeIndex(ENG_Branch branch) {
  ENG_RelationBranch& side = GetBranch(branch);
  KRN_BaseField& key = *side.object->GetTable().GetRecIDField();
  const uint16_t ordinal = kIndexOrdinals[SlotOf(branch)];
  side.index.reset();
  // A One opposite allows a record of this branch a single partner, so its key may occur once.
  if (IsOne(ENG_Opposite(branch))) {
    side.index = std::make_unique<KRN_SXUnique>(ordinal, key);
  } else {
    side.index = std::make_unique<KRN_SXNotUnique>(ordinal, key);
  }
}

void ENG_BinRelation::Open() {
  if (mBranches.size() != kBranchCount) throw xKRN_CantReadDomain();
  // Both index objects must exist before the next loop, since RestoreIndex looks at the other one
  // too.
  for (const ENG_Branch branch : kBothBranches) MakeIndex(branch);
  for (const ENG_Branch branch : kBothBranches) {
    if (!GetIndex(branch).Exists()) RestoreIndex(branch);
  }
}

void ENG_BinRelation::RestoreIndex(ENG_Branch branch) {
  const ENG_Branch other = ENG_Opposite(branch);
  KRN_SecondaryIndex& index = GetIndex(branch);
  // A file that is only half filled would pass for a whole one.
  KRN_ScopeExit discard([&] { index.Delete(); });
  index.Create();
  // When neither file exists, as for a new link, the first call leaves an empty file and the
  // second refills from it. Otherwise the pairs are turned round: partner 7 with records 1 and 2
  // becomes key 1 with 7 and key 2 with 7.
  if (GetIndex(other).Exists()) {
    KRN_FileCloser use(index);
    ENG_IndexSearch search(GetIndex(other));
    GetBranch(other).object->GetAllRecords()->ForEach([&](RecID partner) {
      for (const RecID record : search.FindLinked(partner)) {
        index.InsertKey(KRN_AsKey(record), partner);
      }
    });
    // Closed explicitly while discard is still armed, so that a failure here also deletes the
    // file.
    use.Close();
  }
  discard.Disarm();
}

void ENG_BinRelation::DeleteData() {
  for (const ENG_Branch branch : kBothBranches) GetIndex(branch).Delete();
}

bool ENG_BinRelation::IsEmpty() { return GetIndex(First).FindRange({})->IsEmpty(); }

void ENG_BinRelation::CheckCanDrop() {
  if (!IsEmpty()) throw xENG_RelationIsNotEmpty();
}

void ENG_BinRelation::Drop() {
  if (IsReadOnly()) return;
  CheckCanDrop();
  DeleteLinkItem();
  DeleteData();
  // Comes last, because the database destroys this object and no member may be used afterwards.
  GetLinkDataBase().DestroyLink(*this);
}

// ---- Pairs

KRN_ArraySet ENG_BinRelation::FindPartners(ENG_Branch from, RecID record) {
  // The result is a set of its own, so a caller can remove pairs while going through it.
  KRN_ArraySet partners;
  GetIndex(from).AppendRecordsOf(KRN_AsKey(record), partners);
  return partners;
}

// Goes through the shorter of the two lists of partners.
bool ENG_BinRelation::HasPair(ENG_RecordPair pair) {
  const uint32_t firstCount = GetIndex(First).CountKey(KRN_AsKey(pair.first));
  const uint32_t secondCount = GetIndex(Second).CountKey(KRN_AsKey(pair.second));
  return firstCount <= secondCount ? FindPartners(First, pair.first).Contains(pair.second)
                                   : FindPartners(Second, pair.second).Contains(pair.first);
}

bool ENG_BinRelation::CanLink(ENG_RecordPair pair) {
  const auto isAvailable = [this](ENG_Branch branch, RecID record) {
    if (!GetBranch(branch).object->GetTable().RecordExists(record)) return false;
    // With First as One, a record of Second that already has a key in its index is taken, and a
    // further pair for it is refused.
    return !IsOne(ENG_Opposite(branch)) || !GetIndex(branch).FindKey(KRN_AsKey(record));
  };
  return isAvailable(First, pair.first) && isAvailable(Second, pair.second) && !HasPair(pair);
}

bool ENG_BinRelation::LinkRecords(ENG_RecordPair pair) {
  if (IsReadOnly() || !CanLink(pair)) return false;
  GetIndex(First).InsertKey(KRN_AsKey(pair.first), pair.second);
  // If the second insertion throws, the first is taken back, so neither index holds a pair that
  // the other lacks.
  KRN_ScopeExit undo([&] { GetIndex(First).RemoveKey(KRN_AsKey(pair.first), pair.second); });
  GetIndex(Second).InsertKey(KRN_AsKey(pair.second), pair.first);
  undo.Disarm();
  return true;
}

void ENG_BinRelation::UnlinkRecords(ENG_RecordPair pair) {
  if (!IsReadOnly() && HasPair(pair)) RemovePair(First, pair.first, pair.second);
}

void ENG_BinRelation::RemovePair(ENG_Branch branch, RecID record, RecID partner) {
  GetIndex(branch).RemoveKey(KRN_AsKey(record), partner);
  // Key and entry change places here: the pair 3-8 is entry 8 under key 3 in one index and entry 3
  // under key 8 in the other.
  GetIndex(ENG_Opposite(branch)).RemoveKey(KRN_AsKey(partner), record);
}

std::unique_ptr<ENG_LinkSearch> ENG_BinRelation::PrepareSearch(ENG_Branch from) {
  return std::make_unique<ENG_IndexSearch>(GetIndex(from));
}

std::unique_ptr<KRN_BitSet> ENG_BinRelation::FindAllLinked(ENG_Branch from) {
  // The entries are records of the opposite table, so its highest record bounds the bit set. An
  // empty table has none, and the result is an empty set.
  const RecID highest = GetBranch(ENG_Opposite(from)).object->GetTable().GetHighestRecord();
  if (highest == kNoRecord) return std::make_unique<KRN_BitSet>();
  return GetIndex(from).FindRangeAsBitSet({}, highest);
}

// ---- Deletion

void ENG_BinRelation::OnDeleteRecord(ENG_Deletion& deletion, ENG_Branch branch, RecID record) {
  const KRN_ArraySet partners = FindPartners(branch, record);
  if (partners.IsEmpty()) return;
  // A partner that goes too may have removed its pair by then.
  deletion.AddStep([this, branch, record] {
    for (const RecID partner : FindPartners(branch, record)) RemovePair(branch, record, partner);
  });
  const ENG_RelationBranch& side = GetBranch(branch);
  // FindBranch gives the first branch on the object. Where both stand on one object, the call for
  // Second fails this test and just removes pairs.
  if (side.info.deletionControl != ENG_DeletionControl::SetNull &&
      FindBranch(*side.object) == branch) {
    deletion.Take(*GetBranch(ENG_Opposite(branch)).object, partners);
  }
}

void ENG_BinRelation::OnDeleteAllRecords(ENG_Deletion& deletion, ENG_Branch /*branch*/) {
  // Replaces both files with empty ones instead of removing pairs one by one. If both branches are
  // on the emptied object, the step is added twice, and the second run merely recreates empty
  // files.
  deletion.AddStep([this] {
    DeleteData();
    for (const ENG_Branch branch : kBothBranches) GetIndex(branch).Create();
  });
}

// ---- Schema

void ENG_BinRelation::AddStoredBranch(std::string_view objectName, ENG_BranchInfo info) {
  ENG_BaseObject* object = GetLinkDataBase().FindBaseObject(objectName);
  // The base objects must be known to the database before their links are loaded.
  if (!object) throw xKRN_Exception(KRN_Error::AssertionNull);
  AddBranch(*object, info);
}

void ENG_BinRelation::StoreProperties(ENG_SysItem& schema, RecID item) const {
  std::vector<RecID> items = schema.FindItems(item, KRN_SchemaKind::LinkBranch);
  for (size_t i = 0; i < mBranches.size(); ++i) {
    // Items already stored are overwritten in order, and new ones are added just for branches
    // beyond them. A first store adds two; a later change reuses both.
    if (i == items.size()) items.push_back(schema.AddItem(item, KRN_SchemaKind::LinkBranch));
    const auto& [object, info, index] = mBranches[i];
    schema.SetProperty(items[i], KRN_SchemaKind::BranchName, object->GetName());
    schema.SetIntProperty(items[i], KRN_SchemaKind::BranchRelType,
                          static_cast<int32_t>(info.relType));
    schema.SetIntProperty(items[i], KRN_SchemaKind::BranchDeletionControl,
                          static_cast<int32_t>(info.deletionControl));
  }
}

void ENG_BinRelation::LoadProperties(ENG_SysItem& schema, RecID item) {
  for (const RecID branch : schema.FindItems(item, KRN_SchemaKind::LinkBranch)) {
    const int32_t relType = schema.GetIntProperty(branch, KRN_SchemaKind::BranchRelType);
    const int32_t control = schema.GetIntProperty(branch, KRN_SchemaKind::BranchDeletionControl);
    AddStoredBranch(schema.GetPropertyValue(branch, KRN_SchemaKind::BranchName),
                    {static_cast<ENG_RelType>(relType), static_cast<ENG_DeletionControl>(control)});
  }
  Open();
}

void ENG_BinRelation::WriteProperties(KRN_FileStream& stream) const {
  // ReadProperties takes the values in this same order and width: the count, then name, type and a
  // 16-bit deletion control for each branch. A change here needs the same change there.
  stream.WriteValue<uint16_t>(static_cast<uint16_t>(mBranches.size()));
  for (const ENG_RelationBranch& branch : mBranches) {
    stream.WriteString(branch.object->GetName());
    stream.WriteValue<ENG_RelType>(branch.info.relType);
    stream.WriteValue<uint16_t>(static_cast<uint16_t>(branch.info.deletionControl));
  }
}

void ENG_BinRelation::ReadProperties(KRN_FileStream& stream) {
  for (auto count = stream.ReadValue<uint16_t>(); count > 0; --count) {
    const std::string objectName = stream.ReadName();
    const auto relType = stream.ReadValue<ENG_RelType>();
    const auto control = static_cast<ENG_DeletionControl>(stream.ReadValue<uint16_t>());
    AddStoredBranch(objectName, {relType, control});
  }
  // Raises CantReadDomain when the stream held fewer than two branches; a third has already failed
  // in AddBranch.
  Open();
}

}  // namespace korrindel
