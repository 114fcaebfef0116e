// The files of a field carry its position in the own table. So a field that comes or goes in the
// middle of the list renumbers those behind it, and does that first, while it can still be undone.

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "engine/base_object.h"
#include "engine/data_base.h"
#include "engine/link/object_ptr.h"
#include "engine/object_table.h"
#include "engine/schema/sys_item.h"
#include "fields/expression.h"
#include "fields/field_factory.h"
#include "fields/text/string_field.h"
#include "fields/text/text_field.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/schema.h"
#include "kernel/text/ascii.h"

namespace korrindel {
namespace {

using Kind = KRN_SchemaKind;

// What a field gets that changes its type without a size.
constexpr uint32_t kConvertedMaxLength = 20;
constexpr uint32_t kConvertedSegmentSize = 10240;

// An unattached field; null for a type without a class, and for one without a name, which only a
// table makes itself (the record number, the pointer at a parent).
std::unique_ptr<KRN_BaseField> MakeField(std::string_view name, KRN_FieldType type,
                                         const ENG_FieldParameters& parameters) {
  if (KRN_GetTypeName(type).empty()) return nullptr;
  std::unique_ptr<KRN_BaseField> field =
      type == KRN_FieldType::ObjectPtr
          ? std::make_unique<F_ObjectPTR>(name, parameters.target, parameters.deletionControl)
          : KRN_CreateField(name, type);

  constexpr bool kStore = false;
  const KRN_Language* language = parameters.language;
  if (auto* string = dynamic_cast<BF_STRING*>(field.get())) {
    string->SetMaxLength(static_cast<uint16_t>(parameters.size), kStore);
    if (language && KRN_IsStringKind(type)) string->SetLanguage(*language, kStore);
  } else if (auto* blob = dynamic_cast<BF_BLOB*>(field.get())) {
    blob->SetSegmentSize(parameters.size, kStore);
    if (language && type == KRN_FieldType::Text)
      static_cast<BF_TEXT*>(blob)->SetLanguage(*language, kStore);
  }
  if (field && parameters.methodText) {
    field->SetMethod(*parameters.methodText, kStore, /*compile=*/false);
  }
  return field;
}

void DropIndexesOver(const KRN_BaseField& operand, std::span<KRN_BaseField* const> fields) {
  for (KRN_BaseField* field : fields) {
    const KRN_Expression* formula = field->IsIndexed() ? field->GetExpression() : nullptr;
    if (formula && formula->DependsOnField(operand)) field->DropIndex();
  }
}

// The unattached field that is to take the place of one whose type changes.
std::unique_ptr<KRN_BaseField> MakeSuccessor(const KRN_BaseField& field, KRN_FieldType type,
                                             uint32_t size) {
  if (field.GetType() == KRN_FieldType::BLOB || field.GetType() == KRN_FieldType::ObjectPtr) {
    throw xKRN_Exception(KRN_Error::Internal);
  }
  if (size == 0) size = KRN_IsBlobKind(type) ? kConvertedSegmentSize : kConvertedMaxLength;
  std::unique_ptr<KRN_BaseField> successor = MakeField(field.GetName(), type, {.size = size});
  if (!successor) throw xKRN_Exception(KRN_Error::AssertionNull);
  return successor;
}

}  // namespace

bool ENG_IsOfKind(const KRN_BaseField& field, ENG_FieldKind kind) {
  if (kind == ENG_FieldKind::Stored) return !field.IsMethod();
  return kind != ENG_FieldKind::Method || field.IsMethod();
}

// ---- The list

void ENG_BaseObject::ListFields() {
  std::vector<KRN_BaseField*> fields;
  for (const auto& table : mTables) {
    const std::span<KRN_BaseField* const> own = table->GetUserFields();
    fields.insert(fields.end(), own.begin(), own.end());
  }
  mFields.Assign(std::move(fields));
}

void ENG_BaseObject::ListField(const ENG_ObjectTable& table, uint16_t position,
                               KRN_BaseField& field) {
  size_t place = position - 1 - table.GetImplicitFieldCount();
  for (auto before = mTables.begin(); before->get() != &table; ++before) {
    place += (*before)->GetUserFields().size();
  }
  mFields.Insert(place, field);
}

void ENG_BaseObject::OnFieldRenamed(KRN_BaseField& field, std::string_view oldName) {
  mFields.Rename(field, oldName);
}

uint16_t ENG_BaseObject::GetFieldCount(ENG_FieldKind kind) const {
  switch (kind) {
    case ENG_FieldKind::All:
      return static_cast<uint16_t>(mFields.GetCount());
    case ENG_FieldKind::Method:
      return static_cast<uint16_t>(mFields.GetMethods().size());
    default:
      return static_cast<uint16_t>(GetFields(kind).size());
  }
}

std::vector<KRN_BaseField*> ENG_BaseObject::GetFields(ENG_FieldKind kind) const {
  const std::span<KRN_BaseField* const> listed =
      kind == ENG_FieldKind::Method ? mFields.GetMethods() : mFields.GetFields();
  std::vector<KRN_BaseField*> fields;
  fields.reserve(listed.size());
  std::copy_if(listed.begin(), listed.end(), std::back_inserter(fields),
               [kind](const KRN_BaseField* field) { return ENG_IsOfKind(*field, kind); });
  return fields;
}

KRN_BaseField* ENG_BaseObject::GetField(uint16_t position) const {
  return position != 0 && position <= mFields.GetCount() ? mFields.GetFields()[position - 1]
                                                         : nullptr;
}

KRN_BaseField* ENG_BaseObject::FindField(std::string_view name) const {
  name = KRN_KeptPropertyText(name);
  KRN_BaseField* recordNumber = GetTable().GetRecIDField();
  if (KRN_EqualsNoCase(recordNumber->GetName(), name)) return recordNumber;
  return mFields.Find(name);
}

uint16_t ENG_BaseObject::GetFieldIndex(const KRN_BaseField& field) const {
  const std::span<KRN_BaseField* const> fields = mFields.GetFields();
  const auto found = std::find(fields.begin(), fields.end(), &field);
  return static_cast<uint16_t>(found == fields.end() ? 0 : found - fields.begin() + 1);
}

bool ENG_BaseObject::IsOwnField(const KRN_BaseField& field) const {
  return GetTable().GetFieldPosition(field) > GetTable().GetImplicitFieldCount();
}

// ---- Adding

KRN_BaseField* ENG_BaseObject::CreateField(std::string_view name, KRN_FieldType type,
                                           const ENG_FieldParameters& parameters) {
  return FindField(name) ? nullptr : AddField(MakeField(name, type, parameters));
}

KRN_BaseField* ENG_BaseObject::AddField(std::unique_ptr<KRN_BaseField> field) {
  if (!field || FindField(field->GetName()) || !CanChangeFields()) return nullptr;
  RequireKey();
  if (IsTemporary()) return &InstallField(std::move(field));

  // An item that takes the place of one freed before other fields is on the disk before any of
  // their files moves up.
  const RecID item = GetSchema().AddItem(mSchemaID, KRN_SchemaKind::Field);
  field->SetSchemaID(item);
  KRN_ScopeExit deleteItem([&] { GetSchema().DeleteItem(item); });
  GetSchema().Flush();
  KRN_BaseField& added = InstallField(std::move(field));
  deleteItem.Disarm();
  return &added;
}

BF_TablePTR& ENG_BaseObject::AddSystemPointer(std::string_view name, ENG_BaseObject& target,
                                              ENG_DeletionControl control) {
  auto& pointer = GetTable().MakeField<F_ObjectPTR>(name, &target, control);
  pointer.SetDoNotStore();
  return pointer;
}

// The fields of the system tables are fixed.
bool ENG_BaseObject::CanChangeFields() const { return !IsReadOnly() && !IsSystem(); }

// A failure once the field is in the table takes it back in an order that the open after a crash
// can finish from any point: the item loses its name, the field's files are set aside, the item
// loses its type, the files behind it move back, the item goes and last the set-aside files. Up
// to the type, that open finishes a drop; after it, the fields behind take back their files from
// the numbers above, which neither the field's own files nor its number are then in the way of.
KRN_BaseField& ENG_BaseObject::InstallField(std::unique_ptr<KRN_BaseField> field) {
  ENG_ObjectTable& table = GetTable();
  const uint16_t position = table.FindFieldPosition(*field);
  table.RenumberFields(position, +1);
  KRN_ScopeExit closeGap([&] { table.RenumberFields(position, 0); });

  KRN_BaseField& added = table.AddField(std::move(field));
  KRN_ScopeExit remove([&] {
    const KRN_ScopeExit removeAll([&] { RemoveFieldFromChain(added); });
    StoreDropUnderWay(added, true);
    added.DeleteSetAside();
    added.SetFilesAside();
    StoreWithout(added, Kind::FieldType);
    table.RenumberFields(position + 1, -1);
    closeGap.Disarm();
  });
  added.Install();
  PropagateFieldToChildren(added);
  added.RebindFormulas();
  remove.Disarm();
  closeGap.Disarm();
  return added;
}

void ENG_BaseObject::PropagateFieldToChildren(KRN_BaseField& field) {
  for (ENG_ObjectTable* table : GetTableCopies())
    table->AddField(table->MakeCopyOf(field)).OpenFiles();
}

// ---- Changing and deleting. The fields that have left the tables are kept alive until the
// formulas that name them are gone.

void ENG_BaseObject::CheckCanChangeType(const KRN_BaseField& field, KRN_FieldType type,
                                        uint32_t size) {
  MakeSuccessor(field, type, size);
  if (type != field.GetType()) field.RequireKey();
}

KRN_BaseField* ENG_BaseObject::ChangeFieldType(KRN_BaseField& field, KRN_FieldType type,
                                               uint32_t size) {
  std::unique_ptr<KRN_BaseField> successor = MakeSuccessor(field, type, size);
  if (!IsOwnField(field) || !CanChangeFields()) return nullptr;
  if (type == field.GetType()) return &field;

  KRN_BaseField& converted = *successor;
  converted.ConvertFrom(field, /*dropOldIndex=*/true);
  converted.SetOwner(this);

  std::vector<std::unique_ptr<KRN_BaseField>> replaced;
  KRN_ScopeExit recompile([this] { RecompileMethods(); });
  replaced.push_back(GetTable().ReplaceField(field, std::move(successor)));
  for (ENG_ObjectTable* table : GetTableCopies()) {
    replaced.push_back(
        table->ReplaceField(*table->FindCopyOf(field), table->MakeCopyOf(converted)));
  }
  if (!IsTemporary()) {
    converted.StoreSchema();
    if (auto* link = dynamic_cast<ENG_Link*>(&converted)) link->StoreSchema();
    GetSchema().Flush();
  }
  recompile.RunNow();
  return &converted;
}

// What is still unstored goes to the disk first: a full disk then fails the deletion before it has
// changed anything, and the schema in memory and the one on the disk keep the field alike.
//
// The files of the fields behind it move on each volume apart from the schema, so the drop is
// stored as under way before any of them moves: the field's item loses its name, which is one
// write, and an open after a crash finishes from there what the item still names (FinishDrop). The
// item goes once every file is in its new place, and the dropped field's files only after it. What
// an earlier drop left set aside goes before the drop is marked: from then on, whatever is set
// aside is this field's, and the open that finishes the drop takes it as such.
void ENG_BaseObject::DeleteField(KRN_BaseField& field) {
  if (!IsOwnField(field) || !CanChangeFields()) return;
  RequireKey();
  if (!IsTemporary()) mDataBase.Flush();
  DropDependentMethodIndexes(field);
  DropIndexesOfDescendantsOver(field);
  field.DeleteSetAside();

  KRN_ScopeExit unmark([&] { StoreDropUnderWay(field, false); });
  StoreDropUnderWay(field, true);
  const uint16_t position = GetTable().GetFieldPosition(field);
  field.SetFilesAside();
  KRN_ScopeExit moveBack([&] { field.RenumberFiles(position); });
  GetTable().RenumberFields(position + 1, -1);
  moveBack.Disarm();
  unmark.Disarm();

  RemoveFieldFromChain(field);
}

void ENG_BaseObject::StoreDropUnderWay(const KRN_BaseField& field, bool underWay) {
  if (underWay) return StoreWithout(field, Kind::FieldName);
  if (IsTemporary()) return;
  ENG_SysItem& schema = GetSchema();
  schema.SetProperty(field.GetSchemaID(), Kind::FieldName, field.GetName());
  schema.Flush();
}

void ENG_BaseObject::StoreWithout(const KRN_BaseField& field, KRN_SchemaKind kind) {
  if (IsTemporary()) return;
  ENG_SysItem& schema = GetSchema();
  const RecID property = schema.FindProperty(field.GetSchemaID(), kind);
  if (property == kNoRecord) return;
  schema.DeleteItem(property);
  schema.Flush();
}

// A drop that a crash cut short left the field's files under its number or set aside, those of the
// fields behind it moved up to some field and not past it, and the item that names it: the field's
// files, and then each of the others, take the place that DeleteField gives them, or follow the
// file that a stored renaming has put there already.
void ENG_BaseObject::FinishDrop(KRN_BaseField& field) {
  const uint16_t position = GetTable().GetFieldPosition(field);
  field.RenumberFiles(KRN_BaseField::kSetAsideNumber, KRN_Renumbering::Resumed);
  GetTable().RenumberFields(position + 1, -1, KRN_Renumbering::Resumed);
  const std::unique_ptr<KRN_BaseField> removed = GetTable().RemoveField(field);
  DiscardColumn(field);
}

// The field leaves the schema and the tables even when its files cannot be deleted: its ordinal is
// another's by now.
void ENG_BaseObject::RemoveFieldFromChain(KRN_BaseField& field) {
  std::vector<std::unique_ptr<KRN_BaseField>> removed;
  KRN_ScopeExit recompile([this] { RecompileMethods(); });
  for (ENG_ObjectTable* table : GetTableCopies()) {
    if (KRN_BaseField* copy = table->FindCopyOf(field))
      removed.push_back(table->RemoveField(*copy));
  }
  removed.push_back(GetTable().RemoveField(field));
  DiscardColumn(field);
  Flush();
  recompile.RunNow();
}

// The schema stops naming the field on the disk before its files are deleted: a crash in between
// leaves files that no field reads, not a field without them.
void ENG_BaseObject::DiscardColumn(KRN_BaseField& field) {
  field.DeleteSchema();
  if (!IsTemporary()) GetSchema().Flush();
  field.DiscardIndex();
  field.DeleteFiles();
}

// ---- Formulas

void ENG_BaseObject::RecompileMethods() {
  std::exception_ptr firstError;
  for (const ENG_BaseObject* member : GetFamily()) {
    for (KRN_BaseField* method : member->GetFields(ENG_FieldKind::Method)) {
      try {
        method->CompileMethod();
      } catch (const xKRN_Exception&) {
        if (!firstError) firstError = std::current_exception();
      }
    }
  }
  if (firstError) std::rethrow_exception(firstError);
}

void ENG_BaseObject::DropDependentMethodIndexes(const KRN_BaseField& field) {
  DropIndexesOver(field, mFields.GetMethods());
}

void ENG_BaseObject::DropIndexesOfDescendantsOver(const KRN_BaseField& column) {
  for (const ENG_ObjectTable* copy : GetTableCopies()) {
    DropIndexesOver(*copy->FindCopyOf(column), copy->GetBaseObject().GetTable().GetUserFields());
  }
}

// ---- Maintenance

void ENG_BaseObject::Reindex() {
  for (KRN_BaseField* field : mFields.GetFields()) field->RebuildIndex();
}

void ENG_BaseObject::DefragmentIndexes() {
  for (KRN_BaseField* field : mFields.GetFields()) field->DefragmentIndex();
}

bool ENG_BaseObject::Diagnose(std::string& report, bool verbose) {
  if (verbose) {
    const std::string rule = std::string(72, '*') + '\n';
    report += rule + "* BaseObject: \"" + mName + "\"\n" + rule;
  }
  std::string sections;
  bool sound = GetTable().DiagnoseHeader(sections);
  sound &= GetTable().DiagnoseChains(sections);
  sound &= mDataBase.DiagnoseSetAsideFiles(GetTable().GetFileID().number, sections);
  if (!sound) sections += "\n";
  for (KRN_BaseField* field : mFields.GetFields()) sound &= field->Diagnose(sections, verbose);
  if (verbose) report += (sound ? "All right.\n\n" : "Problems found.\n\n") + sections + "\n\n";
  return sound;
}

}  // namespace korrindel
