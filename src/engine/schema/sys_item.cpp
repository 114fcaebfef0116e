/*
 * Looks a record up in the tree by its parent and dictionary row, then moves to it to read or
 * write its fields. A write goes to the table first, is repeated in the tree, and ends by taking
 * over the table's new revision, which spares the next lookup a reread. A reread moves the current
 * record, so the tree has to be fetched before a record is made current or blanked.
 */
#include "engine/schema/sys_item.h"

#include <algorithm>

#include "engine/data_base.h"
#include "engine/object_table.h"
#include "engine/schema/sys_item_description.h"
#include "fields/text/text_field.h"
#include "fields/text/varchar_field.h"

namespace korrindel {

ENG_SysItem::ENG_SysItem(ENG_DataBase& database, ENG_SysItemDescription& dictionary)
    : ENG_BaseObject(Passkey(), database, {"sysItem", kSysItemID}),
      mDictionary(dictionary),
      mItemDescrPtr(&AddSystemPointer("ItemDescrPtr", dictionary, ENG_DeletionControl::Restrict)),
      mValue(&GetTable().MakeField<BF_VarChar>("Value", kMaxPropertyLength)),
      mTextValue(&GetTable().MakeField<BF_TEXT>("TextValue")),
      mParentPtr(&AddSystemPointer("ParentPtr", *this, ENG_DeletionControl::Cascade)) {
  SetKeyObject(database.GetStructureCiphers());
}

// ---- The tree

// A statement can change the table like any other, and a failure can leave a change half made.
// Either way the revisions differ, and the tree is read again.
ENG_SysItem::Tree& ENG_SysItem::GetTree() {
  if (mTreeRevision == GetTable().GetRevision()) return mTree;
  mTree.clear();
  for (bool more = FirstRecord(); more; more = NextRecord()) {
    mTree[mParentPtr->GetValue()].push_back({GetCurrentRecord(), mItemDescrPtr->GetValue()});
  }
  mTreeRevision = GetTable().GetRevision();
  return mTree;
}

std::span<const ENG_SysItem::Child> ENG_SysItem::GetChildRecords(RecID parent) {
  const Tree& tree = GetTree();
  const auto found = tree.find(parent);
  return found == tree.end() ? std::span<const Child>() : found->second;
}

// ParentPtr cascades, so the table has deleted the subtree by itself, and here the same records
// leave the tree. With 6 and 7 under item 5, and 8 under 7, the stack yields 5, 7, 8 and 6; a
// record without a list is passed over.
void ENG_SysItem::ForgetSubtree(RecID parent, RecID item) {
  std::erase_if(mTree[parent], [item](Child child) { return child.record == item; });
  for (std::vector<RecID> doomed{item}; !doomed.empty();) {
    const auto node = mTree.extract(doomed.back());
    doomed.pop_back();
    if (!node) continue;
    for (const Child child : node.mapped()) doomed.push_back(child.record);
  }
  mTreeRevision = GetTable().GetRevision();
}

// ---- Reading

std::vector<RecID> ENG_SysItem::FindItems(RecID parent, KRN_SchemaKind kind) {
  const RecID kindRow = mDictionary.FindKind(kind);
  std::vector<RecID> items;
  for (const Child child : GetChildRecords(parent)) {
    if (child.kindRow == kindRow) items.push_back(child.record);
  }
  return items;
}

RecID ENG_SysItem::FindProperty(RecID item, KRN_SchemaKind kind) {
  const RecID kindRow = mDictionary.FindKind(kind);
  for (const Child child : GetChildRecords(item)) {
    if (child.kindRow == kindRow) return child.record;
  }
  return kNoRecord;
}

std::string ENG_SysItem::GetValue(RecID record) {
  return GoToRecord(record) ? std::string(mValue->GetText()) : std::string();
}

std::string ENG_SysItem::GetTextValue(RecID record) {
  return GoToRecord(record) ? mTextValue->ReadAllData() : std::string();
}

// A missing property gives record 0 and so reads like one whose value is empty.
std::string ENG_SysItem::GetPropertyValue(RecID item, KRN_SchemaKind kind) {
  return GetValue(FindProperty(item, kind));
}

std::string ENG_SysItem::GetPropertyText(RecID item, KRN_SchemaKind kind) {
  return GetTextValue(FindProperty(item, kind));
}

// ---- Writing

template <class Assign>
RecID ENG_SysItem::AddChildRecord(RecID parent, KRN_SchemaKind kind, Assign assign) {
  if (IsReadOnly()) return kNoRecord;
  // The reference has to last until the insertion below, so nothing in between may call GetTree:
  // after AddRecord it would see a new revision and clear the lists.
  std::vector<Child>& siblings = GetTree()[parent];
  const RecID kindRow = mDictionary.FindKind(kind);
  SetBlank();
  mItemDescrPtr->SetValue(kindRow);
  mParentPtr->SetValue(parent);
  assign();
  const RecID record = AddRecord();

  // Places the record by its number instead of appending it, which keeps the list ascending
  // whatever number it got: 7 goes between 4 and 9.
  const auto place = std::partition_point(siblings.begin(), siblings.end(),
                                          [record](Child child) { return child.record < record; });
  siblings.insert(place, {record, kindRow});
  mTreeRevision = GetTable().GetRevision();
  return record;
}

template <class Assign>
RecID ENG_SysItem::WriteProperty(RecID item, KRN_SchemaKind kind, Assign assign) {
  const RecID record = FindProperty(item, kind);
  if (!GoToRecord(record)) return AddChildRecord(item, kind, assign);
  if (IsReadOnly()) return record;
  assign();
  UpdateRecord();
  mTreeRevision = GetTable().GetRevision();
  return record;
}

RecID ENG_SysItem::AddItem(RecID parent, KRN_SchemaKind kind) {
  return AddChildRecord(parent, kind, [this] { mValue->SetCString("0"); });
}

bool ENG_SysItem::DeleteItem(RecID item) {
  // The tree must be current before the deletion, because ForgetSubtree stamps it with the new
  // revision and would pass off a stale one as up to date. A reread after GoToRecord would also
  // lose the record.
  GetTree();
  if (!GoToRecord(item)) return false;
  const RecID parent = mParentPtr->GetValue();
  if (!DeleteRecord()) return false;
  ForgetSubtree(parent, item);
  return true;
}

RecID ENG_SysItem::SetProperty(RecID item, KRN_SchemaKind kind, std::string_view value) {
  // Record 0 is what a failed AddItem returns, and also what the Database item has as its parent.
  // Without this test the property would be stored beside that item.
  if (item == kNoRecord) return kNoRecord;
  return WriteProperty(item, kind, [&] { mValue->SetCString(value); });
}

RecID ENG_SysItem::SetTextProperty(RecID item, KRN_SchemaKind kind,
                                   std::optional<std::string_view> text) {
  // Without a text the record is still found or added, and just its long data is deleted.
  return WriteProperty(item, kind, [&] {
    if (text) {
      mTextValue->WriteData(AsBytes(*text));
    } else {
      mTextValue->DeleteData();
    }
  });
}

// The caller has checked the old key.
void ENG_SysItem::ChangeKeys(const KRN_SharedPtr<KRN_Encryption>& /*oldDecryption*/,
                             const KRN_SharedPtr<KRN_Encryption>& encryption,
                             const KRN_SharedPtr<KRN_Encryption>& decryption) {
  ENG_BaseObject::ChangeKeys({encryption, decryption});
}

}  // namespace korrindel
