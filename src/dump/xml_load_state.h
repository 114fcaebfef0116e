// What the elements of an XML dump mean. The document is applied in its own order, and is not
// validated: an unknown element is passed over, and one that has nothing to belong to raises
// SyntaxError.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dump/restorer.h"
#include "kernel/database/storage_mode.h"

namespace korrindel {

class ENG_DumpXMLLoadState {
 public:
  enum class Element : uint8_t;

  // A database that is not open will be created at the path.
  ENG_DumpXMLLoadState(ENG_DataBase& database, std::string_view pathToCreate);

  // The parser's events, in UTF-8. `name` is the value of the first attribute, or null.
  void StartElement(std::string_view tag, const char* name);
  void AddText(std::string_view piece);
  void EndElement(std::string_view tag);
  void EndDocument();

  // Tidies up after a failure.
  void Abandon();

 private:
  void StartText(Element element);
  void ApplyText();
  void ApplySetting();
  void ApplyFieldProperty();
  void CreateDataBase();
  ENG_BaseObjectDesc& GetLastTable();
  ENG_FieldDesc& GetLastField();

  ENG_DataBase& mDataBase;
  const std::string mPathToCreate;
  ENG_DumpRestorer mRestorer;

  KRN_StorageMode mDataBaseMode = KRN_StorageMode::None;
  uint32_t mDataBaseSegment = 0;
  bool mDataBaseCreated = false;
  bool mIsDump = false;                     // whether any element of a dump has come
  std::vector<ENG_BaseObjectDesc> mTables;  // until the end of DatabaseDesc

  Element mElement{};  // whose text is being gathered
  std::string mText;
  KRN_FieldFlags mFlag = KRN_FieldFlags::None;  // that a flag element stands for
  KRN_BaseField* mCurrentField = nullptr;       // that a value is for; null to skip it
  uint64_t mRecordDepth = 0;                    // the open elements from Record inwards
};

}  // namespace korrindel
