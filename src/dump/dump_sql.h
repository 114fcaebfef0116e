// The SQL dump: for each user table a CREATE TABLE statement in the engine's own column syntax, and
// an INSERT statement for each record. It is for people and for other programs; nothing loads it.
// docs/dumps.md describes the text.

#pragma once

#include <string_view>

#include "dump/dump.h"

namespace korrindel {

class ENG_DumpSQL final : public ENG_Dump {
 public:
  explicit ENG_DumpSQL(std::string_view path) : ENG_Dump(path) {}

  void DumpDataBase(ENG_DataBase& database) override;
  void DumpBaseObject(const ENG_BaseObject& table) override;

 private:
  void WriteHeader();
  void WriteComment(std::string_view subject, const ENG_BaseObject& table);
  void DumpFieldDef(const KRN_BaseField& field);
  void DumpParameters(const KRN_BaseField& field);
  void DumpLanguage(const KRN_BaseField& field);
  void DumpBaseObjectData(ENG_BaseObject& table);
  void DumpValue(KRN_BaseField& field);
};

}  // namespace korrindel
