// The database's tables: declaring them, binding them to the stored ones, and dropping them.

#include <algorithm>
#include <utility>
#include <vector>

#include "api/api.h"
#include "api/base_object.h"
#include "api/data_base.h"
#include "engine/data_base.h"
#include "engine/link/object_ptr.h"
#include "kernel/base/ownership.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/schema.h"

namespace korrindel {
namespace {

template <class Visit>
void ForEachPointer(const APX_DataBase& database, Visit visit) {
  for (const auto& table : database.GetBaseObjects()) {
    for (const auto& field : table->GetUserFields()) {
      if (auto* pointer = field->As<APX_ObjectPtr>()) visit(*pointer);
    }
  }
}

// With the pointers gone, no deletion control has a say in the drop.
void ClearPointersAt(const ENG_BaseObject& table) {
  const std::vector<ENG_Link*> links(table.GetLinks().begin(), table.GetLinks().end());
  for (ENG_Link* link : links) {
    auto* pointer = dynamic_cast<F_ObjectPTR*>(link);
    if (pointer && pointer->GetTarget() == &table) pointer->SetTarget(nullptr, /*store=*/true);
  }
}

}  // namespace

// ---- The list

uint32_t APX_DataBase::GetBaseObjectCount() const {
  return static_cast<uint32_t>(mEngine->GetUserBaseObjects().size());
}

APX_BaseObject* APX_DataBase::GetBaseObject(uint32_t position) const {
  return position - 1 < mTables.size() ? mTables[position - 1].get() : nullptr;
}

APX_BaseObject* APX_DataBase::FindBaseObject(std::string_view name) const {
  return KRN_FindOwned(mTables, [name](const APX_BaseObject& table) {
    return KRN_IsSameKeptName(table.GetName(), name);
  });
}

APX_BaseObject* APX_DataBase::FindWrapper(const ENG_BaseObject* table) const {
  if (!table) return nullptr;
  return KRN_FindOwned(mTables, [table](const APX_BaseObject& wrapper) {
    return wrapper.GetEngineTable() == table;
  });
}

bool APX_DataBase::HasBaseObject(const APX_BaseObject& table) const {
  return KRN_FindOwned(mTables, [&](const APX_BaseObject& own) { return &own == &table; });
}

void APX_DataBase::RequireBaseObject(const APX_BaseObject* table) const {
  if (table && !HasBaseObject(*table)) throw xKRN_Exception(KRN_Error::WrongBaseObjectRef);
}

APX_BaseObject& APX_DataBase::AdoptBaseObject(std::unique_ptr<APX_BaseObject> table) {
  APX_CurrentDataBase = this;
  return *mTables.emplace_back(std::move(table));
}

APX_BaseObject& APX_DataBase::NewBaseObject(std::string_view name) {
  return AdoptBaseObject(std::make_unique<APX_BaseObject>(*this, name));
}

APX_BaseObject& APX_DataBase::WrapBaseObject(ENG_BaseObject& table) {
  APX_BaseObject& wrapper =
      AdoptBaseObject(std::make_unique<APX_BaseObject>(*this, table.GetName()));
  wrapper.Wrap(table);
  return wrapper;
}

// ---- Creating and binding

void APX_DataBase::AfterCreate() {
  // The tables that are made before a failure can be used, so they too must be in the schema.
  KRN_ScopeExit finish([this] {
    ForEachPointer(*this, [](const APX_ObjectPtr& pointer) {
      // Only now do the targets exist that were declared later.
      if (pointer.IsBound()) pointer.ApplySettings(*pointer.GetKernelField());
    });
    mEngine->StoreSchema();
  });
  for (const auto& table : mTables) table->CreateEngineBaseObject();
  finish.RunNow();
}

void APX_DataBase::BindSchema() {
  for (const auto& table : mTables) {
    ENG_BaseObject* stored = mEngine->FindBaseObject(table->GetName());
    if (!stored) throw xENG_ExpectedBONotFound();
    table->Bind(*stored);
    table->BindFields();
  }

  // Every table has its wrapper before a pointer looks for that of its target.
  for (const auto& stored : mEngine->GetUserBaseObjects()) {
    if (!FindWrapper(stored.get())) WrapBaseObject(*stored);
  }
  for (const auto& table : mTables) table->WrapEngineFields();
}

APX_BaseObject* APX_DataBase::CreateBaseObject(std::string_view name) {
  APX_CurrentDataBase = this;
  ENG_BaseObject* stored = mEngine->CreateBaseObject(name);
  return stored ? &WrapBaseObject(*stored) : nullptr;
}

// ---- Deleting

void APX_DataBase::DeleteBaseObject(APX_BaseObject* table) {
  RequireBaseObject(table);
  if (!table || IsReadOnly()) return;
  ENG_BaseObject* stored = table->GetEngineTable();
  if (!stored) return DestroyBaseObject(*table);

  stored->CheckCanDrop();
  DestroyCursorsOver(*stored);
  ClearPointersAt(*stored);

  // The drop can fail either before or after it has destroyed the stored table.
  const KRN_ScopeExit follow([this, stored, id = stored->GetID()] {
    if (mEngine->FindBaseObjectByID(id)) return;
    std::vector<std::unique_ptr<APX_BaseObject>> orphans;
    while (APX_BaseObject* wrapper = FindWrapper(stored)) {
      wrapper->Unbind();
      ForgetTarget(*wrapper);
      orphans.push_back(KRN_TakeOut(mTables, *wrapper));
    }
  });
  stored->Drop();
}

void APX_DataBase::DestroyBaseObject(APX_BaseObject& table) {
  RequireBaseObject(&table);
  if (table.IsBound()) DestroyCursorsOver(*table.GetEngineTable());
  ForgetTarget(table);
  KRN_TakeOut(mTables, table);
}

void APX_DataBase::ForgetTarget(const APX_BaseObject& table) const {
  ForEachPointer(*this, [&](APX_ObjectPtr& pointer) {
    if (pointer.mTarget == &table) pointer.mTarget = nullptr;
  });
}

}  // namespace korrindel
