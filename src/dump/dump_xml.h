// The writer of XML dumps: the description of every user table, and then all their records.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dump/dump.h"

namespace korrindel {

class ENG_DumpXML final : public ENG_Dump {
 public:
  explicit ENG_DumpXML(std::string_view path) : ENG_Dump(path) {}

  void DumpDataBase(ENG_DataBase& database) override;
  // A whole document, which completes the file.
  void DumpBaseObject(const ENG_BaseObject& table) override;

 private:
  friend class ENG_DumpXMLElement;

  void FinishDocument();

  void WriteDataBase(const ENG_DataBase& database);
  void WriteDataBaseDesc(const ENG_DataBase& database);
  void WriteBaseObjectDesc(const ENG_BaseObject& table);
  void WriteFieldDesc(const KRN_BaseField& field);

  void WriteDataBaseData(const ENG_DataBase& database);
  void WriteBaseObjectData(ENG_BaseObject& table);
  void WriteRecord(const ENG_BaseObject& table);
  void WriteFieldValue(KRN_BaseField& field);
  std::optional<std::string> GetContent(KRN_BaseField& field) const;

  void Indent() { mLineBuffer.append(mDepth, '\t'); }
  void WriteLeaf(std::string_view element, std::string_view text);
  void WriteLeaf(std::string_view element, uint32_t number);
  // The content is written as it is.
  void WriteValue(std::string_view name, std::string_view content);

  uint16_t mDepth = 0;
  bool mEndTagIsMissing = false;  // the buffer could not grow to take one
};

}  // namespace korrindel
