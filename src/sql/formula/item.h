// A compiled formula is a tree of items.
//
// Every item gives its value for a record in four domains: 32-bit integer, 64-bit integer, double
// and text. The caller picks the domain, and arithmetic hands that choice down to its operands, so
// 7 / 2 is 3 through GetLong and 3.5 through GetDouble. An empty optional is NULL.
//
// Text travels up the tree in one string that the caller supplies and that most functions rework in
// place. A request limits its length, which keeps SPACE(2000000000) as cheap as the field that
// receives it. The length bounds are only promises to the outside: no buffer is sized by them.

#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/base/field_type.h"
#include "kernel/base/types.h"
#include "kernel/text/date_time.h"

namespace korrindel {

class KRN_BaseField;

// What an item declares about its value. It decides how two items are compared, and nothing else.
enum class ENG_ItemType : uint8_t { None, Integer, Double, String };

// Whether one bound on the length of an item's text holds for every record.
enum class ENG_LengthKind : uint8_t { Unknown, Fixed, Variable };

constexpr ENG_LengthKind ENG_FixedIf(bool fixed) {
  return fixed ? ENG_LengthKind::Fixed : ENG_LengthKind::Variable;
}

// Who a text is for: a field of limited length, or a Text field. A few items answer differently.
enum class ENG_TextForm : uint8_t { Buffer, String };

inline constexpr uint32_t kNoTextLimit = std::numeric_limits<uint32_t>::max();

struct ENG_TextRequest {
  RecID record = kNoRecord;
  ENG_TextForm form = ENG_TextForm::Buffer;
  uint32_t limit = kNoTextLimit;  // the most bytes wanted

  // In the buffer form a cipher works on the whole buffer, and so leaves bytes behind the end of
  // its value. A caller that has a use for them points this at an empty string.
  std::string* overhang = nullptr;

  // A request for an operand of the item that received this one.
  ENG_TextRequest WithLimit(uint32_t newLimit) const { return {record, form, newLimit}; }
};

// The base of all items. By itself it is the empty item: always NULL, standing in for an operand
// that is missing.
class ENG_Item {
 public:
  ENG_Item() = default;
  ENG_Item(const ENG_Item&) = delete;
  ENG_Item& operator=(const ENG_Item&) = delete;
  virtual ~ENG_Item() = default;

  virtual std::optional<int32_t> GetLong(RecID) { return std::nullopt; }
  virtual std::optional<int64_t> GetLLong(RecID) { return std::nullopt; }
  virtual std::optional<double> GetDouble(RecID) { return std::nullopt; }

  // The getter of the domain T.
  template <class T>
  std::optional<T> Get(RecID record) {
    if constexpr (std::is_same_v<T, int32_t>) {
      return GetLong(record);
    } else if constexpr (std::is_same_v<T, int64_t>) {
      return GetLLong(record);
    } else {
      return GetDouble(record);
    }
  }

  // Replaces `text` with the value, cut to the request's limit. Returns false for NULL; `text` is
  // then what a field that cannot be NULL shows instead: "0" for a computed number, else nothing.
  virtual bool GetText(const ENG_TextRequest& request, std::string& text);

  // Like GetText, but sure to give the first bytes of the whole value.
  bool GetTextPrefix(const ENG_TextRequest& request, std::string& text);

  // Like GetText, but gives all that the buffer form leaves in a buffer, overhang included. Returns
  // the length of the value within `contents`, or nothing for NULL.
  std::optional<size_t> GetBufferContents(RecID record, uint32_t limit, std::string& contents);

  // The stored form of an operand that is a Date, Time or DateTime field; the part it lacks is 0.
  virtual std::optional<KRN_PackedDateTime> GetPackedValue(RecID) { return std::nullopt; }

  // The type of the field, when the item is a field operand.
  virtual std::optional<KRN_FieldType> GetFieldType() const { return std::nullopt; }

  ENG_ItemType GetResultType() const { return mResultType; }
  virtual bool IsConstant() const { return false; }

  // The levels of the tree below this item.
  uint32_t GetDepth() const { return mDepth; }

  // An upper bound on the length of the record's text.
  uint32_t GetLengthBound(RecID record);
  bool HasFixedLength();

  // Whether a field that the value reads has been changed in the record being edited.
  virtual bool IsChanged() { return false; }

  // Whether the value reads `field`, directly or through method fields.
  virtual bool DependsOnField(const KRN_BaseField&) const { return false; }

 protected:
  explicit ENG_Item(ENG_ItemType resultType) : mResultType(resultType) {}
  ENG_Item(ENG_ItemType resultType, uint32_t fixedLength)
      : mResultType(resultType), mLengthKind(ENG_LengthKind::Fixed), mMaxLength(fixedLength) {}

  // For items built without a fixed length. The kind is asked once, and so is a fixed bound.
  virtual ENG_LengthKind ComputeLengthKind() { return ENG_LengthKind::Variable; }
  virtual uint32_t GetMaxLength(RecID) { return 0; }

  ENG_ItemType mResultType = ENG_ItemType::None;

  // Set when a limit does more than cut the value: RIGHT, for one, then keeps the last bytes.
  bool mLimitAltersText = false;

 private:
  friend class ENG_Item_Func;

  ENG_LengthKind mLengthKind = ENG_LengthKind::Unknown;
  uint32_t mMaxLength = 0;
  uint32_t mDepth = 0;
};

using ENG_ItemPtr = std::unique_ptr<ENG_Item>;
using ENG_ItemList = std::vector<ENG_ItemPtr>;

template <class... Items>
ENG_ItemList ENG_MakeItemList(Items... items) {
  ENG_ItemList list;
  (list.push_back(std::move(items)), ...);
  return list;
}

// An operator or function: an item that owns its arguments.
class ENG_Item_Func : public ENG_Item {
 public:
  size_t GetArgumentCount() const { return mArguments.size(); }
  ENG_Item& GetArgument(size_t index) const { return *mArguments[index]; }

  // Whether every argument has a fixed length.
  bool HasFixedArguments() const;

  bool IsChanged() override;
  bool DependsOnField(const KRN_BaseField& field) const override;

 protected:
  // A null argument becomes an empty item.
  ENG_Item_Func(ENG_ItemList arguments, ENG_ItemType resultType);
  ENG_Item_Func(ENG_ItemList arguments, ENG_ItemType resultType, uint32_t fixedLength);

  ENG_ItemList mArguments;

 private:
  void AdoptArguments();
};

// What a formula knows of its surroundings. It outlives the items compiled in it.
class ENG_FormulaScope {
 public:
  virtual ~ENG_FormulaScope() = default;

  // The operand that a name stands for; null when it stands for none.
  virtual ENG_ItemPtr MakeOperand(std::string_view name) const = 0;

  virtual const KRN_DateTimeFormat& GetDateTimeFormat() const = 0;
};

// Replaces `text` with as much of `value` as the request allows.
inline void ENG_AssignText(const ENG_TextRequest& request, std::string_view value,
                           std::string& text) {
  text.assign(value.substr(0, request.limit));
}

inline void ENG_CutText(std::string& text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
}

}  // namespace korrindel
