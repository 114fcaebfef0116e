/*
 * Compiles formulas of one or two field names into an expression that adds their numbers or joins
 * their texts. MakeStubMethod registers the compiler and gives a field its formula; Compile later
 * looks the names up in the field's scope and builds a Sum. The evaluating methods fetch operands
 * through Read, which also notes whether one was null.
 */
#include "tests/fields/stub_expression.h"

#include <algorithm>
#include <vector>

#include "fields/expression.h"
#include "fields/field_factory.h"
#include "fields/field_owner.h"
#include "fields/numeric/numeric_field.h"
#include "kernel/text/value_text.h"

namespace korrindel::test {
namespace {

class Sum final : public KRN_Expression {
 public:
  void AddOperand(KRN_BaseField* field) {
    // An unknown name ends the compilation with an error, so the other methods can rely on the
    // operands being there.
    if (!field) throw xENG_ParserError(KRN_Error::SqlFieldNotFound, 0);
    mOperands.push_back({field, KRN_CloneField(*field)});
  }

  int32_t GetLong(RecID record) override {
    int32_t sum = 0;
    for (KRN_BaseField* field : Read(record)) sum += KRN_ReadFieldAsLong(*field);
    return sum;
  }
  int64_t GetLLong(RecID record) override { return GetLong(record); }
  double GetDouble(RecID record) override { return GetLong(record); }
  char* GetStringToBuffer(RecID record, std::span<char> buffer) override {
    return KRN_CopyTerminated(GetString(record, kUnlimitedLength).value_or(""), buffer);
  }
  std::optional<std::string> GetString(RecID record, uint32_t maxLength) override {
    std::string text;
    // The first operand decides for both: with a language they are joined as texts, otherwise
    // added as numbers.
    if (mOperands.front().field->GetLanguage()) {
      for (KRN_BaseField* field : Read(record)) text += *field->GetValueAsString();
    } else {
      text = std::to_string(GetLong(record));
    }
    // mNull is up to date only now, after Read has run, directly or through GetLong.
    return mNull ? std::nullopt : std::optional(text.substr(0, maxLength));
  }
  // Speaks of the record that was evaluated last, so a value has to be fetched first.
  bool IsNull() const override { return mNull; }
  uint32_t GetLengthBound(RecID) override { return mOperands.front().field->GetMaxLength(); }
  bool IsChanged() override {
    return std::ranges::any_of(mOperands, &KRN_BaseField::GetChangedFlag, &Operand::field);
  }
  bool DependsOnField(const KRN_BaseField& field) const override {
    return std::ranges::any_of(
        mOperands, [&](const Operand& operand) { return operand.field->SharesColumnWith(field); });
  }

 private:
  struct Operand {
    KRN_BaseField* field;
    std::unique_ptr<KRN_BaseField> mirror;
  };

  // The fields that show the record's values; none when one of them is null.
  std::vector<KRN_BaseField*> Read(RecID record) {
    std::vector<KRN_BaseField*> values;
    for (const auto& [field, mirror] : mOperands) {
      // The field itself is used when it stands on the record or none is given, so that values not
      // yet saved count. For another record the mirror does the reading, and the field keeps its
      // own position and value.
      const bool pending = record == kNoRecord || record == field->GetCurrentRecord();
      if (!pending) mirror->ReadRecord(record);
      values.push_back(pending ? field : mirror.get());
    }
    mNull = std::ranges::any_of(values, &KRN_BaseField::IsNull);
    // Without operands, GetLong gives 0 and the text stays empty; mNull tells this from a real
    // zero.
    if (mNull) values.clear();
    return values;
  }

  std::vector<Operand> mOperands;
  bool mNull = false;
};

std::unique_ptr<KRN_Expression> Compile(KRN_BaseField& method, std::string_view text) {
  // Splits at the first plus and trims nothing. In "a+b+c" the second name is "b+c". Without a
  // plus, both operands are the whole text.
  const size_t plus = text.find('+');
  auto sum = std::make_unique<Sum>();
  sum->AddOperand(method.GetScope()->FindField(text.substr(0, plus)));
  sum->AddOperand(
      method.GetScope()->FindField(plus == std::string_view::npos ? text : text.substr(plus + 1)));
  return sum;
}

}  // namespace

void MakeStubMethod(KRN_BaseField& field, std::string_view formula) {
  KRN_RegisterExpressionCompiler(Compile);
  // Not compiled at once, because a field from MakeTwiceMethod is in no table yet, and Compile
  // needs a scope to find the names in.
  field.SetMethod(formula, /*store=*/false, /*compile=*/false);
}

std::unique_ptr<KRN_BaseField> MakeTwiceMethod(std::string_view name, std::string_view source,
                                               KRN_FieldFlags flags) {
  auto field = std::make_unique<BF_LONG>(name, flags);
  MakeStubMethod(*field, source);
  return field;
}

}  // namespace korrindel::test
