// The bases of operators and functions. Each computes in one domain and derives the others from it.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sql/formula/item.h"

namespace korrindel {

// Subclasses give GetDouble. The integers are its value without the fraction, saturated.
class ENG_Item_Func_Double : public ENG_Item_Func {
 public:
  explicit ENG_Item_Func_Double(ENG_ItemList arguments, ENG_ItemType type = ENG_ItemType::Double);

  std::optional<int32_t> GetLong(RecID record) override;
  std::optional<int64_t> GetLLong(RecID record) override;
  std::optional<double> GetDouble(RecID record) override = 0;
  bool GetText(const ENG_TextRequest& request, std::string& text) override;
};

// Subclasses give GetLong, and GetLLong where it is more than that value widened.
class ENG_Item_Func_Int : public ENG_Item_Func {
 public:
  static constexpr uint32_t kTextLength = 21;

  explicit ENG_Item_Func_Int(ENG_ItemList arguments, ENG_ItemType type = ENG_ItemType::Integer,
                             uint32_t textLength = kTextLength);

  std::optional<int32_t> GetLong(RecID record) override = 0;
  std::optional<int64_t> GetLLong(RecID record) override;
  std::optional<double> GetDouble(RecID record) override;
  bool GetText(const ENG_TextRequest& request, std::string& text) override;
};

// Subclasses give BuildText. The numbers are those that the text starts with.
class ENG_Item_Func_String : public ENG_Item_Func {
 public:
  // A longer result is NULL, so that no formula can ask for all the memory there is.
  static constexpr uint32_t kMaxTextLength = 256 << 20;

  explicit ENG_Item_Func_String(ENG_ItemList arguments);

  std::optional<int32_t> GetLong(RecID record) override;
  std::optional<int64_t> GetLLong(RecID record) override;
  std::optional<double> GetDouble(RecID record) override;
  bool GetText(const ENG_TextRequest& request, std::string& text) final;

 protected:
  // Like GetText, but `text` arrives empty, may be left too long, and is ignored after a NULL.
  virtual bool BuildText(const ENG_TextRequest& request, std::string& text) = 0;

 private:
  template <class Scanner>
  auto ScanText(RecID record, uint32_t limit, Scanner scan)
      -> std::optional<decltype(scan("").value)>;

  std::string mNumberText;  // keeps its room from one record to the next
};

}  // namespace korrindel
