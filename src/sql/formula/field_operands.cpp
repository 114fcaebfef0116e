#include "sql/formula/field_operands.h"

#include <type_traits>

#include "engine/object_table.h"
#include "fields/base_field.h"
#include "fields/field_factory.h"
#include "fields/numeric/number_traits.h"
#include "kernel/base/numeric.h"
#include "kernel/text/number_text.h"
#include "kernel/text/value_text.h"
#include "sql/formula/formula.h"

namespace korrindel {
namespace {

// How much of a Text field is looked at for a number.
constexpr uint32_t kTextScanLimit = 1024;

class ENG_Item_Field : public ENG_Item {
 public:
  ENG_Item_Field(KRN_BaseField& field, ENG_ItemType type) : ENG_Item(type), mField(field) {}

  std::optional<KRN_FieldType> GetFieldType() const final { return mField.GetType(); }

  bool IsChanged() final {
    if (KRN_Expression* formula = mField.GetExpression()) {
      mField.SetChangedFlag(formula->IsChanged());
    }
    return mField.GetChangedFlag();
  }

  bool DependsOnField(const KRN_BaseField& field) const final {
    const KRN_Expression* formula = mField.GetExpression();
    return mField.SharesColumnWith(field) || (formula && formula->DependsOnField(field));
  }

  // The field is inherited, and the records that it is asked for are those of this table.
  void SetChildTable(const ENG_ObjectTable& table) { mChildTable = &table; }

 protected:
  // The field or its mirror, standing on the record; a method field has not computed anything yet.
  // Null when its formula cannot be entered, or when it is inherited from a row that is gone.
  KRN_BaseField* Locate(RecID record) {
    if (mChildTable) {
      const RecID row = mChildTable->FindRowIn(*mField.GetTable(), record);
      if (row == kNoRecord && mChildTable->RecordExists(record)) return nullptr;
      record = row;
    }
    if (mField.IsMethod()) {
      const auto* formula = dynamic_cast<const ENG_Formula*>(mField.GetExpression());
      if (formula && !formula->CanEnter()) return nullptr;
      GetMirror().SetCurrentRecord(record);
    } else if (record == kNoRecord || ShowsValueOf(record)) {
      return &mField;
    } else {
      GetMirror().ReadRecord(record);
    }
    return mMirror.get();
  }

  // The bytes of the record's value, valid until the next call.
  std::optional<ByteSpan> Load(RecID record) {
    KRN_BaseField* holder = Locate(record);
    if (!holder) return std::nullopt;
    holder->PrepareValue();
    if (holder->IsNull()) return std::nullopt;
    return holder->GetValueBytes();
  }

  KRN_ShortText FormatScalar(ByteSpan value) const {
    return KRN_FormatScalar(value, mField.GetType(), mField.GetDateTimeFormat());
  }

  ENG_LengthKind ComputeLengthKind() override { return ENG_LengthKind::Fixed; }
  uint32_t GetMaxLength(RecID) override { return mField.GetMaxLength(); }

  KRN_BaseField& mField;

 private:
  // RecID cannot be edited, but is blanked with the other fields.
  bool ShowsValueOf(RecID record) const {
    return record == mField.GetCurrentRecord() && mField.GetType() != KRN_FieldType::ID;
  }

  // Made on first use: formulas are compiled while their table is still being put together.
  KRN_BaseField& GetMirror() {
    if (!mMirror) mMirror = KRN_CloneField(mField);
    return *mMirror;
  }

  std::unique_ptr<KRN_BaseField> mMirror;
  const ENG_ObjectTable* mChildTable = nullptr;
};

// A field that holds a number. Integers keep their low bits; a fraction is dropped.
template <class Number>
class ENG_Item_TypeField final : public ENG_Item_Field {
 public:
  explicit ENG_Item_TypeField(KRN_BaseField& field)
      : ENG_Item_Field(field, kIsInteger ? ENG_ItemType::Integer : ENG_ItemType::Double) {}

  std::optional<int32_t> GetLong(RecID record) override { return Read<int32_t>(record); }
  std::optional<int64_t> GetLLong(RecID record) override { return Read<int64_t>(record); }
  std::optional<double> GetDouble(RecID record) override { return Read<double>(record); }

  bool GetText(const ENG_TextRequest& request, std::string& text) override {
    const std::optional<ByteSpan> value = Load(request.record);
    ENG_AssignText(request, value ? FormatScalar(*value) : KRN_ShortText(), text);
    return value.has_value();
  }

 private:
  static constexpr bool kIsInteger = std::is_integral_v<typename Number::Value>;

  template <class T>
  std::optional<T> Read(RecID record) {
    const std::optional<ByteSpan> value = Load(record);
    if (!value) return std::nullopt;
    if constexpr (std::is_integral_v<T> && !kIsInteger) {
      return KRN_SaturateCast<T>(Number::Load(value->data()));
    } else {
      return static_cast<T>(Number::Load(value->data()));
    }
  }
};

// A String or VarChar field, and the base of all whose numbers are read from their text.
class ENG_Item_StringField : public ENG_Item_Field {
 public:
  explicit ENG_Item_StringField(KRN_BaseField& field, ENG_ItemType type = ENG_ItemType::String)
      : ENG_Item_Field(field, type) {}

  std::optional<int32_t> GetLong(RecID record) final { return Scan(record, KRN_ScanLong); }
  std::optional<int64_t> GetLLong(RecID record) final { return Scan(record, KRN_ScanLLongAnyBase); }
  std::optional<double> GetDouble(RecID record) final { return Scan(record, KRN_ScanDouble); }

  bool GetText(const ENG_TextRequest& request, std::string& text) override {
    const std::optional<std::string_view> value = ViewText(request.record);
    ENG_AssignText(request, value.value_or(""), text);
    return value.has_value();
  }

 protected:
  // Valid until the next call.
  virtual std::optional<std::string_view> ViewText(RecID record) {
    const std::optional<ByteSpan> value = Load(record);
    if (!value) return std::nullopt;
    return AsText(*value);
  }

 private:
  template <class T>
  std::optional<T> Scan(RecID record, KRN_Scanned<T> (*scan)(std::string_view)) {
    const std::optional<std::string_view> text = ViewText(record);
    if (!text) return std::nullopt;
    return scan(*text).value;
  }
};

class ENG_Item_DateTimeField final : public ENG_Item_StringField {
 public:
  using ENG_Item_StringField::ENG_Item_StringField;

  std::optional<KRN_PackedDateTime> GetPackedValue(RecID record) override {
    const std::optional<ByteSpan> value = Load(record);
    if (!value) return std::nullopt;
    const KRN_FieldType type = mField.GetType();
    if (type == KRN_FieldType::DateTime) return KRN_Load<KRN_PackedDateTime>(value->data());
    const auto word = KRN_Load<uint32_t>(value->data());
    return type == KRN_FieldType::Date ? KRN_PackDateTime(word, 0) : KRN_PackDateTime(0, word);
  }

 private:
  std::optional<std::string_view> ViewText(RecID record) override {
    const std::optional<ByteSpan> value = Load(record);
    if (!value) return std::nullopt;
    mText = FormatScalar(*value);
    return mText.View();
  }

  KRN_ShortText mText;
};

// The buffer form of binary data is its bytes, and the string form their hexadecimal dump.
class ENG_Item_BinaryField final : public ENG_Item_StringField {
 public:
  explicit ENG_Item_BinaryField(KRN_BaseField& field)
      : ENG_Item_StringField(field, ENG_ItemType::None) {}

  bool GetText(const ENG_TextRequest& request, std::string& text) override {
    if (request.form == ENG_TextForm::Buffer) return ENG_Item_StringField::GetText(request, text);
    KRN_BaseField* holder = Locate(request.record);
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): a missing record is NULL, as for any item
    if (!holder) return ENG_Item::GetText(request, text);
    ENG_AssignText(request, holder->GetValueAsString(request.limit).value_or(""), text);
    return !holder->IsNull();
  }
};

// A record without text is NULL, except in the buffer form, where it is empty.
class ENG_Item_TextField final : public ENG_Item_StringField {
 public:
  using ENG_Item_StringField::ENG_Item_StringField;

  bool GetText(const ENG_TextRequest& request, std::string& text) override {
    KRN_BaseField* holder = Locate(request.record);
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): a missing record is NULL, as for any item
    if (!holder) return ENG_Item::GetText(request, text);
    std::optional<std::string> value = holder->GetValueAsString(request.limit);
    const bool present = value || request.form == ENG_TextForm::Buffer;
    text = std::move(value).value_or("");
    return present;
  }

 private:
  std::optional<std::string_view> ViewText(RecID record) override {
    if (!GetText({record, ENG_TextForm::String, kTextScanLimit}, mText)) return std::nullopt;
    return mText;
  }

  ENG_LengthKind ComputeLengthKind() override { return ENG_LengthKind::Variable; }

  uint32_t GetMaxLength(RecID record) override {
    std::string text;
    GetText({record}, text);
    return static_cast<uint32_t>(text.size());
  }

  std::string mText;
};

std::unique_ptr<ENG_Item_Field> MakeOperand(KRN_BaseField& field) {
  switch (field.GetType()) {
    using enum KRN_FieldType;
    case String:
    case VarChar:
      return std::make_unique<ENG_Item_StringField>(field);
    case Date:
    case Time:
    case DateTime:
      return std::make_unique<ENG_Item_DateTimeField>(field);
    case FixedBinary:
    case VarBinary:
      return std::make_unique<ENG_Item_BinaryField>(field);
    case Text:
      return std::make_unique<ENG_Item_TextField>(field);
    case TablePtr:
      return nullptr;
    default:
      break;
  }
  std::unique_ptr<ENG_Item_Field> operand;
  KRN_VisitNumberType(field.GetType(), [&]<class Number>(Number) {
    operand = std::make_unique<ENG_Item_TypeField<Number>>(field);
  });
  return operand;
}

}  // namespace

ENG_ItemPtr ENG_MakeFieldItem(KRN_BaseField& field, const KRN_Table* table) {
  std::unique_ptr<ENG_Item_Field> operand = MakeOperand(field);
  const auto* child = dynamic_cast<const ENG_ObjectTable*>(table);
  if (!operand || !child || child == field.GetTable() || field.GetType() == KRN_FieldType::ID) {
    return operand;
  }
  // An inherited formula gives what it gives in its own base object, which lacks the later fields.
  if (!child->Extends(*field.GetTable())) return nullptr;
  operand->SetChildTable(*child);
  return operand;
}

}  // namespace korrindel
