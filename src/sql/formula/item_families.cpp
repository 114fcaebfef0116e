/*
 * Derives the value domains that a function does not compute itself. Double functions are reduced
 * to integers and formatted as text; integer functions are widened from GetLong through GetLLong
 * to double and text; text functions are built as text and scanned for a number. NULL passes
 * through these conversions as an empty optional or a false return.
 */
#include "sql/formula/item_families.h"

#include <algorithm>
#include <utility>

#include "kernel/base/numeric.h"
#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

constexpr uint32_t kDoubleTextLength = 30;

// How much of a function's text is looked at for a number.
constexpr uint32_t kLongScanLimit = 29;
constexpr uint32_t kWideScanLimit = 49;

template <class T>
std::optional<T> Saturate(std::optional<double> value) {
  if (!value) return std::nullopt;
  // 3000000000.7 becomes 2147483647 in 32 bits and 3000000000 in 64.
  return KRN_SaturateCast<T>(*value);
}

}  // namespace

ENG_Item_Func_Double::ENG_Item_Func_Double(ENG_ItemList arguments, ENG_ItemType type)
    : ENG_Item_Func(std::move(arguments), type, kDoubleTextLength) {}

std::optional<int32_t> ENG_Item_Func_Double::GetLong(RecID record) {
  return Saturate<int32_t>(GetDouble(record));
}

std::optional<int64_t> ENG_Item_Func_Double::GetLLong(RecID record) {
  return Saturate<int64_t>(GetDouble(record));
}

bool ENG_Item_Func_Double::GetText(const ENG_TextRequest& request, std::string& text) {
  const std::optional<double> value = GetDouble(request.record);
  // NULL leaves the text of 0 here, and only the return value tells the two apart.
  ENG_AssignText(request, KRN_FormatDouble(value.value_or(0)), text);
  return value.has_value();
}

ENG_Item_Func_Int::ENG_Item_Func_Int(ENG_ItemList arguments, ENG_ItemType type, uint32_t textLength)
    : ENG_Item_Func(std::move(arguments), type, textLength) {}

std::optional<int64_t> ENG_Item_Func_Int::GetLLong(RecID record) { return GetLong(record); }

// Goes through GetLLong, not GetLong, so that a subclass with a wider GetLLong keeps its range
// here.
std::optional<double> ENG_Item_Func_Int::GetDouble(RecID record) { return GetLLong(record); }

bool ENG_Item_Func_Int::GetText(const ENG_TextRequest& request, std::string& text) {
  const std::optional<int64_t> value = GetLLong(request.record);
  ENG_AssignText(request, KRN_FormatSigned(value.value_or(0)), text);
  return value.has_value();
}

ENG_Item_Func_String::ENG_Item_Func_String(ENG_ItemList arguments)
    : ENG_Item_Func(std::move(arguments), ENG_ItemType::String) {}

template <class Scanner>
auto ENG_Item_Func_String::ScanText(RecID record, uint32_t limit, Scanner scan)
    -> std::optional<decltype(scan("").value)> {
  if (!GetText({record, ENG_TextForm::Buffer, limit}, mNumberText)) return std::nullopt;
  return scan(mNumberText).value;
}

std::optional<int32_t> ENG_Item_Func_String::GetLong(RecID record) {
  return ScanText(record, kLongScanLimit, KRN_ScanLong);
}

std::optional<int64_t> ENG_Item_Func_String::GetLLong(RecID record) {
  return ScanText(record, kWideScanLimit, KRN_ScanLLong);
}

std::optional<double> ENG_Item_Func_String::GetDouble(RecID record) {
  return ScanText(record, kWideScanLimit, KRN_ScanDouble);
}

bool ENG_Item_Func_String::GetText(const ENG_TextRequest& request, std::string& text) {
  ENG_TextRequest capped = request;
  // One byte more than allowed, so that a result of 268435457 bytes shows as too long. A smaller
  // limit cuts first: with limit 100, a huge result becomes 100 bytes and not NULL.
  capped.limit = std::min(request.limit, kMaxTextLength + 1);

  text.clear();
  const bool present = BuildText(capped, text);
  ENG_CutText(text, capped.limit);
  if (present && text.size() <= kMaxTextLength) return true;

  // BuildText may have left a partial text or overhang, which must not show after a NULL.
  text.clear();
  if (request.overhang) request.overhang->clear();
  return false;
}

}  // namespace korrindel
