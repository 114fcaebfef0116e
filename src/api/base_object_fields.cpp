// The table's list of fields, and keeping it in step with the stored table and its descendants,
// which show the same columns.

#include <algorithm>
#include <utility>
#include <vector>

#include "api/api.h"
#include "api/base_object.h"
#include "api/data_base.h"
#include "engine/base_object.h"
#include "kernel/base/ownership.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/schema.h"

namespace korrindel {

// ---- The list

uint16_t APX_BaseObject::GetFieldCount(ENG_FieldKind kind) const {
  return mTable ? mTable->GetFieldCount(kind) : 0;
}

std::span<const std::unique_ptr<APX_Field>> APX_BaseObject::GetUserFields() const {
  return std::span(mFields).subspan(std::min<size_t>(1, mFields.size()));
}

APX_Field* APX_BaseObject::GetField(uint32_t position) const {
  return position != 0 && position < mFields.size() ? mFields[position].get() : nullptr;
}

uint32_t APX_BaseObject::GetFieldIndex(const APX_Field* field) const {
  for (uint32_t position = 1; position < mFields.size(); ++position) {
    if (mFields[position].get() == field) return position;
  }
  return 0;
}

APX_Field* APX_BaseObject::FindField(std::string_view name) const {
  return KRN_FindOwned(mFields, [name](const APX_Field& field) {
    return KRN_IsSameKeptName(field.GetName(), name);
  });
}

APX_Field* APX_BaseObject::FindWrapper(const KRN_BaseField& field) const {
  return KRN_FindOwned(mFields, [&](const APX_Field& wrapper) {
    return wrapper.IsBound() && wrapper.mKernel->SharesColumnWith(field);
  });
}

// ---- Adding

APX_Field& APX_BaseObject::AdoptField(std::unique_ptr<APX_Field> field) {
  if (const auto* pointer = field->As<APX_ObjectPtr>()) {
    mDataBase.RequireBaseObject(pointer->GetTarget());
  }
  field->mOwner = this;
  return *mFields.emplace_back(std::move(field));
}

APX_Field* APX_BaseObject::NewField(std::string_view name, KRN_FieldType type) {
  std::unique_ptr<APX_Field> field = APX_CreateFieldOfType(name, type);
  return field ? &AdoptField(std::move(field)) : nullptr;
}

void APX_BaseObject::DiscardField(APX_Field& field) {
  if (!field.IsBound() && GetFieldIndex(&field) != 0) KRN_TakeOut(mFields, field);
}

APX_Field* APX_BaseObject::CreateField(std::string_view name, KRN_FieldType type,
                                       const APX_FieldParameters& parameters) {
  if (!mTable) return nullptr;
  const APX_BaseObject* target = type == KRN_FieldType::ObjectPtr ? parameters.target : nullptr;
  mDataBase.RequireBaseObject(target);
  APX_CurrentBaseObject = this;

  KRN_BaseField* field = mTable->CreateField(name, type,
                                             {.size = parameters.size,
                                              .language = parameters.language,
                                              .target = target ? target->mTable : nullptr,
                                              .deletionControl = parameters.deletionControl,
                                              .methodText = parameters.methodText});
  if (!field) return nullptr;
  APX_Field& wrapper = WrapField(*field, mTable->GetFieldIndex(*field));
  for (const auto& table : mDataBase.GetBaseObjects()) {
    if (table->mTable && table->mTable->GetParent()) table->WrapEngineFields();
  }
  APX_CurrentBaseObject = this;
  return &wrapper;
}

// ---- Changing and deleting

// Notes the wrappers of a column that the engine is about to replace or delete. The engine may fail
// before or after it has destroyed the kernel fields, so Follow looks at what has become of them.
class APX_BaseObject::FieldChange {
 public:
  FieldChange(const APX_DataBase& database, const KRN_BaseField& column) {
    for (const auto& table : database.GetBaseObjects()) {
      if (APX_Field* wrapper = table->FindWrapper(column)) {
        mPlaces.push_back({table.get(), wrapper, table->mTable->GetFieldIndex(*wrapper->mKernel)});
      }
    }
  }

  // The old wrappers go last, because their host objects may look at any table.
  void Follow(bool replaced) const {
    std::vector<std::unique_ptr<APX_Field>> retired;
    for (const auto& [table, wrapper, position] : mPlaces) {
      KRN_BaseField* field = table->mTable->GetField(position);
      if (field == wrapper->mKernel) continue;
      wrapper->mKernel = nullptr;
      retired.push_back(replaced ? table->ReplaceWrapper(*wrapper, *field)
                                 : KRN_TakeOut(table->mFields, *wrapper));
    }
  }

 private:
  struct Place {
    APX_BaseObject* table;
    APX_Field* wrapper;
    uint16_t position;  // in the stored table
  };

  std::vector<Place> mPlaces;
};

std::unique_ptr<APX_Field> APX_BaseObject::ReplaceWrapper(const APX_Field& old,
                                                          KRN_BaseField& field) {
  return std::exchange(mFields[GetFieldIndex(&old)], MakeFieldWrapper(field));
}

bool APX_BaseObject::IsOwnField(const APX_Field& field) const {
  return field.IsBound() && GetFieldIndex(&field) != 0 && mDataBase.HasBaseObject(*this) &&
         mTable->IsOwnField(*field.mKernel) && !mTable->IsSystem();
}

bool APX_BaseObject::CheckFieldChange(const APX_Field* field) const {
  if (!mTable || !field) return false;
  if (!IsOwnField(*field)) throw xKRN_Exception(KRN_Error::WrongFieldRef);
  if (mTable->IsReadOnly()) return false;
  mTable->RequireKey();
  return true;
}

void APX_BaseObject::DeleteField(APX_Field* field) {
  if (!CheckFieldChange(field)) return;
  KRN_BaseField& column = *field->mKernel;
  mDataBase.DestroyCursorsOver(*mTable);

  const FieldChange change(mDataBase, column);
  const KRN_ScopeExit follow([&] { change.Follow(/*replaced=*/false); });
  mTable->DeleteField(column);
}

APX_Field* APX_BaseObject::ChangeType(APX_Field* field, KRN_FieldType type, uint32_t size) {
  if (!CheckFieldChange(field)) return nullptr;
  KRN_BaseField& column = *field->mKernel;
  const uint32_t position = GetFieldIndex(field);
  ENG_BaseObject::CheckCanChangeType(column, type, size);
  APX_CurrentBaseObject = this;

  if (type == column.GetType()) {
    ReplaceWrapper(*field, column);
    return GetField(position);
  }
  mDataBase.DestroyCursorsOver(*mTable);
  const FieldChange change(mDataBase, column);
  KRN_ScopeExit follow([&] { change.Follow(/*replaced=*/true); });
  mTable->ChangeFieldType(column, type, size);
  follow.RunNow();
  return GetField(position);
}

}  // namespace korrindel
