/*
 * Gives a table another name within one query: the name comes from the alias itself, while every
 * question about fields goes on to the table, so the fields found are the table's own.
 */
#pragma once

#include <string>
#include <utility>

#include "engine/object.h"

namespace korrindel {

// An alias in a FROM list: the fields of a base object under another name.
class ENG_Psevdonim final : public ENG_Object {
 public:
  ENG_Psevdonim(const ENG_Object& table, std::string name)
      : mTable(table), mName(std::move(name)) {}

  std::string_view GetName() const override { return mName; }

  uint16_t GetFieldCount(ENG_FieldKind kind) const override { return mTable.GetFieldCount(kind); }
  std::vector<KRN_BaseField*> GetFields(ENG_FieldKind kind) const override {
    return mTable.GetFields(kind);
  }
  std::span<KRN_BaseField* const> GetFieldList() const override { return mTable.GetFieldList(); }
  KRN_BaseField* GetField(uint16_t position) const override { return mTable.GetField(position); }
  KRN_BaseField* FindField(std::string_view name) const override { return mTable.FindField(name); }

 private:
  // Not owned: the table belongs to the database and must outlive the alias.
  const ENG_Object& mTable;
  std::string mName;
};

}  // namespace korrindel
