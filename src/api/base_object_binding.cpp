// A table and its stored counterpart meet in one of three ways: the stored one is made from the
// declaration, the declaration is bound to it by name, or it gets a wrapper.

#include <algorithm>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/api.h"
#include "api/base_object.h"
#include "api/data_base.h"
#include "engine/data_base.h"
#include "engine/object_table.h"
#include "kernel/text/ascii.h"

namespace korrindel {

void APX_BaseObject::Bind(ENG_BaseObject& table) {
  mTable = &table;
  mFields.front()->mKernel = table.GetTable().GetRecIDField();
}

void APX_BaseObject::Unbind() {
  mTable = nullptr;
  for (const auto& field : mFields) field->mKernel = nullptr;
}

// The fields come first, so that a declaration that is refused leaves no half-made table.
void APX_BaseObject::CreateEngineBaseObject() {
  ENG_DataBase& database = mDataBase.GetEngine();
  if (database.FindBaseObject(mName)) throw xENG_BaseObjectError();
  std::vector<std::unique_ptr<KRN_BaseField>> fields = CreateEngineFields();

  ENG_BaseObject& table =
      ENG_BaseObject::Create(database, mName, nullptr, ENG_InheritanceType::None);
  // A formula may name a later field, so it waits for the table to open.
  for (auto& field : fields) table.GetTable().AddField(std::move(field), /*compile=*/false);
  table.OpenTables();
  mName = table.GetName();  // what the table keeps of it
  Bind(table);
  BindFields();
}

// A declaration takes the name that its field keeps, which may then be the name of another.
std::vector<std::unique_ptr<KRN_BaseField>> APX_BaseObject::CreateEngineFields() {
  std::vector<std::unique_ptr<KRN_BaseField>> fields;
  for (const auto& field : GetUserFields()) {
    std::unique_ptr<KRN_BaseField> made = field->MakeKernelField();
    field->mName = made->GetName();
    if (FindField(field->GetName()) != field.get()) {
      throw xKRN_FieldError(KRN_Error::FieldNameNotUnique);
    }
    fields.push_back(std::move(made));
  }
  return fields;
}

void APX_BaseObject::BindFields() {
  std::vector<KRN_BaseField*> unclaimed = mTable->GetFields();
  for (uint32_t position = 1; !unclaimed.empty(); ++position) {
    APX_Field* field = GetField(position);
    if (!field) throw xENG_ExpectedFieldNotFound();
    const auto stored =
        std::find_if(unclaimed.begin(), unclaimed.end(), [&](const auto* candidate) {
          return KRN_EqualsNoCase(candidate->GetName(), field->GetName());
        });
    if (stored == unclaimed.end()) throw xENG_ExpectedFieldNotFound();
    field->mKernel = *stored;
    unclaimed.erase(stored);
  }
}

// ---- Wrappers

void APX_BaseObject::Wrap(ENG_BaseObject& table) {
  mName = table.GetName();
  Bind(table);
}

// A result table may have thousands of fields, so the columns that have wrappers are gathered
// first.
void APX_BaseObject::WrapEngineFields() {
  std::unordered_set<const KRN_FieldDescription*> wrapped;
  for (const auto& wrapper : mFields) {
    if (wrapper->IsBound()) wrapped.insert(&wrapper->mKernel->GetDescription());
  }
  const std::span<KRN_BaseField* const> fields = mTable->GetFieldList();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (wrapped.insert(&fields[i]->GetDescription()).second) {
      WrapField(*fields[i], static_cast<uint16_t>(i + 1));
    }
  }
}

APX_Field& APX_BaseObject::WrapField(KRN_BaseField& field, uint16_t position) {
  APX_CurrentBaseObject = this;
  const auto place = std::min<ptrdiff_t>(position, std::ssize(mFields));
  return **mFields.insert(mFields.begin() + place, MakeFieldWrapper(field));
}

std::unique_ptr<APX_Field> APX_BaseObject::MakeFieldWrapper(KRN_BaseField& field) {
  std::unique_ptr<APX_Field> wrapper = APX_CreateFieldOfType({}, field.GetType());
  if (!wrapper) throw xKRN_Exception(KRN_Error::AssertionNull);
  wrapper->mOwner = this;
  wrapper->Wrap(field);
  return wrapper;
}

}  // namespace korrindel
