// What a field has in its value file, and in its records.

#pragma once

#include <string>
#include <vector>

#include "fields/base_field.h"
#include "index/table/table.h"
#include "kernel/sets/bit_set.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel::test {

inline std::string ReadValueFile(const KRN_BaseField& field) {
  KRN_EmbededFile& file = *field.GetDescription().valueFile;
  std::string bytes(file.GetLength(), '\0');
  file.ReadFrom(0, AsMutableBytes(bytes));
  return bytes;
}

// Adds a record for each text. A null pointer stands for NULL.
inline void AddTexts(KRN_BaseField& field, const std::vector<const char*>& texts) {
  for (const char* text : texts) {
    field.SetBlank();
    if (text) field.SetString(text);
    field.GetTable()->AddRecord();
  }
}

// The text of every record, and "NULL" where there is none. Moves the table.
inline std::vector<std::string> ReadTexts(KRN_BaseField& field) {
  std::vector<std::string> texts;
  KRN_Table& table = *field.GetTable();
  for (bool more = table.FirstRecord(); more; more = table.NextRecord()) {
    const std::string text = field.GetValueAsString().value_or("NULL");
    texts.push_back(field.IsNull() ? "NULL" : text);
  }
  return texts;
}

}  // namespace korrindel::test
