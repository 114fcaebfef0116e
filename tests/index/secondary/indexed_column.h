// A table of one indexed field. The tests keep its index in step by hand, as a table would.

#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/secondary/secondary_index.h"
#include "tests/fields/table_fixture.h"

namespace korrindel::test {

// The bytes of a key in key form.
class OwnedKey {
 public:
  template <KRN_Storable T>
  OwnedKey(T number) : mBytes(sizeof number) {
    KRN_Store<T>(mBytes.data(), number);
  }
  OwnedKey(const std::string& text) : mBytes(text.size() + 1) {
    mBytes[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), mBytes.begin() + 1);
  }
  OwnedKey(const char* text) : OwnedKey(std::string(text)) {}

  operator KRN_Key() const { return mBytes.data(); }

 private:
  std::vector<uint8_t> mBytes;
};

class IndexedColumn {
 public:
  // Nothing for a null.
  using Value = std::optional<OwnedKey>;

  IndexedColumn(KRN_FieldType type, KRN_FieldFlags flags = KRN_FieldFlags::None,
                KRN_ByteOrder order = KRN_ByteOrder::Native);

  TestTable& GetTable() { return mTable; }
  KRN_BaseField& GetField() const { return mTable.Get("value"); }
  KRN_SecondaryIndex& GetIndex() const { return *GetField().MakeIndex(); }

  // Adds a record behind the back of the index.
  RecID Store(const Value& value);
  RecID Add(const Value& value);
  void Update(RecID record, const Value& value);
  void Delete(RecID record);

  std::vector<RecID> Find(const KRN_KeyBounds& bounds = {}) const;

 private:
  void Assign(const Value& value);

  TestTable mTable;
};

// The bytes of a closed index, and of one of its logical pages.
std::vector<uint8_t> ReadIndexFile(KRN_SecondaryIndex& index);
std::vector<uint8_t> ReadIndexPage(KRN_SecondaryIndex& index, uint32_t page);

}  // namespace korrindel::test
