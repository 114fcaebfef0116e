/*
 * Ties field objects to the description of the column they share. Both constructors enter the
 * field in the description's list, through which renaming and new settings reach the other fields
 * of the column, and LeaveDescription takes it out again. The list holds plain pointers, so a
 * field has to leave it before it is destroyed.
 */
#include "fields/base_field.h"

#include <utility>

#include "fields/expression.h"
#include "fields/field_owner.h"
#include "index/secondary/secondary_index.h"
#include "index/table/table.h"
#include "kernel/database/database.h"
#include "kernel/database/schema.h"
#include "kernel/text/ascii.h"
#include "kernel/text/date_time.h"

namespace korrindel {

KRN_BaseField::KRN_BaseField(std::string_view name, KRN_FieldType type, KRN_FieldFlags flags)
    : mDescription(std::make_shared<KRN_FieldDescription>(KRN_WithImpliedFlags(flags))),
      mType(type),
      mHasScalarText(KRN_HasScalarText(type)),
      mName(KRN_KeptPropertyText(name)) {
  mDescription->fields.push_back(this);
}

// The record comes from the table and not from the source, which may stand on another one. mListed
// stays false, so JoinTable has not been run for a mirror.
KRN_BaseField::KRN_BaseField(KRN_MirrorTag /*tag*/, KRN_BaseField& source)
    : mDescription(source.mDescription),
      mTable(source.mTable),
      mCurrentRecord(mTable ? mTable->GetCurrentRecord() : kNoRecord),
      mType(source.mType),
      mHasScalarText(source.mHasScalarText),
      mOwner(source.mOwner),
      mSource(&source),
      mName(source.mName) {
  mDescription->fields.push_back(this);
}

KRN_BaseField::~KRN_BaseField() {
  mExpression.reset();  // it may hold mirrors of this field
  LeaveDescription();
}

void KRN_BaseField::SetName(std::string_view name, bool store) {
  name = KRN_KeptPropertyText(name);
  const bool isNew = !KRN_EqualsNoCase(name, mName);
  // The new string is built before the old one is moved out, so `name` may point into mName. After
  // this line mName is used instead.
  const std::string oldName = std::exchange(mName, std::string(name));
  for (KRN_BaseField* copy : mDescription->fields) {
    // An unlisted field renames just itself, and a listed one leaves unlisted mirrors with their
    // old name. The loop meets this field too, so its own scope is told as well.
    if (!mListed || !copy->mListed) continue;
    copy->mName = mName;
    KRN_FieldOwner* scope = copy->GetScope();
    if (isNew && scope) scope->OnFieldRenamed(*copy, oldName);
  }
  if (store) StoreProperty(KRN_SchemaKind::FieldName, mName);
  // The formulas wait until all the copies have their new name. A change of case alone does not
  // count as new.
  if (isNew && mListed && !mTable->IsReadOnly()) RebindFormulas();
}

void KRN_BaseField::JoinTable(KRN_Table& table, uint16_t position, bool compile) {
  mTable = &table;
  mCurrentRecord = table.GetCurrentRecord();
  mListed = true;
  if (!mOwner && table.GetOwner()) SetOwner(table.GetOwner());
  if (compile) TryCompileMethod();
  // A column is numbered by the first table that lists it; a child's copy may stand elsewhere.
  if (GetFieldNumber() == 0) MakeFiles(position);
  // A column that was first listed at position 3 keeps its number 3 here when a child lists its
  // copy at 5.
  MakeIndex();
}

KRN_DataBase* KRN_BaseField::GetDataBase() const {
  return mTable ? &mTable->GetDataBase() : nullptr;
}

const KRN_DateTimeFormat& KRN_BaseField::GetDateTimeFormat() const {
  return mTable ? mTable->GetDataBase().GetDateTimeFormat() : KRN_GetDefaultDateTimeFormat();
}

bool KRN_BaseField::IsOwnerTemporary() const { return mOwner && mOwner->GetID() < 0; }

void KRN_BaseField::ChangeDescription(std::shared_ptr<KRN_FieldDescription> description) {
  description->fields.push_back(this);
  // Works on the old description, so mDescription may be replaced only afterwards.
  LeaveDescription();
  mDescription = std::move(description);
}

// Leaves no pointer to this field behind.
void KRN_BaseField::LeaveDescription() {
  KRN_SecondaryIndex* index = GetIndex();
  if (index) index->ForgetKeyReaderOf(*this);
  std::vector<KRN_BaseField*>& fields = mDescription->fields;
  std::erase(fields, this);
  for (KRN_BaseField* other : fields) {
    // Mirrors of a departing original each become their own source. If a mirror departs instead,
    // its mirrors pass to the field that it mirrored.
    if (other->mSource == this) other->mSource = mSource == this ? other : mSource;
  }
  // The field was erased above, so the front of the list is one that stays.
  if (index && !fields.empty() && &index->GetField() == this) index->SetField(*fields.front());
}

void KRN_BaseField::ForgetKeyReader() const {
  if (KRN_SecondaryIndex* index = GetIndex()) index->ForgetKeyReader();
}

void KRN_BaseField::SpreadSettings() {
  ForgetKeyReader();
  for (KRN_BaseField* field : mDescription->fields) {
    // CopySettings expects a field of the same class, so one of another type is passed over.
    if (field != this && field->mType == mType) field->CopySettings(*this);
  }
}

}  // namespace korrindel
