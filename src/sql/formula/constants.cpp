/*
 * Makes the formula operands for literal numbers and texts: a factory works out the 32-bit,
 * 64-bit, double and text values once, and a read then hands back a stored member, the same for
 * each record and never NULL.
 */
#include "sql/formula/constants.h"

#include "kernel/base/numeric.h"
#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

// A constant knows its value in every domain from the start.
class ENG_Item_Constant final : public ENG_Item {
 public:
  ENG_Item_Constant(ENG_ItemType type, std::string_view text, int32_t asLong, int64_t asLLong,
                    double asDouble)
      : ENG_Item(type, static_cast<uint32_t>(text.size())),
        mText(text),
        mLong(asLong),
        mLLong(asLLong),
        mDouble(asDouble) {}

  std::optional<int32_t> GetLong(RecID) override { return mLong; }
  std::optional<int64_t> GetLLong(RecID) override { return mLLong; }
  std::optional<double> GetDouble(RecID) override { return mDouble; }

  bool GetText(const ENG_TextRequest& request, std::string& text) override {
    ENG_AssignText(request, mText, text);
    return true;
  }

  // DateReader relies on this: it reads a constant's text with an empty request and does not check
  // for NULL.
  bool IsConstant() const override { return true; }

 private:
  std::string mText;
  int32_t mLong;
  int64_t mLLong;
  double mDouble;
};

}  // namespace

// The integers come from the double, not from its shortened text, so 1234567 keeps all its digits
// as a number.
ENG_ItemPtr ENG_MakeNumberConstant(double value) {
  return std::make_unique<ENG_Item_Constant>(ENG_ItemType::Double, KRN_FormatDoubleBrief(value),
                                             KRN_SaturateCast<int32_t>(value),
                                             KRN_SaturateCast<int64_t>(value), value);
}

// Each domain has its own scan, so they can differ: "0x10" is 16 through GetLLong but 0 through
// GetLong.
ENG_ItemPtr ENG_MakeStringConstant(std::string_view text) {
  return std::make_unique<ENG_Item_Constant>(ENG_ItemType::String, text, KRN_ScanLong(text).value,
                                             KRN_ScanLLongAnyBase(text).value,
                                             KRN_ScanDouble(text).value);
}

}  // namespace korrindel
