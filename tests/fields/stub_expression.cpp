#include "tests/fields/stub_expression.h"

#include "fields/expression.h"
#include "fields/field_factory.h"
#include "fields/field_owner.h"
#include "fields/numeric/numeric_field.h"
#include "kernel/text/value_text.h"

namespace korrindel::test {
namespace {

class Twice final : public KRN_Expression {
 public:
  explicit Twice(KRN_BaseField& source) : mSource(source), mMirror(KRN_CloneField(source)) {}

  int32_t GetLong(RecID record) override {
    const bool pending = record == kNoRecord || record == mSource.GetCurrentRecord();
    if (!pending) mMirror->ReadRecord(record);
    KRN_BaseField& field = pending ? mSource : *mMirror;
    mNull = field.IsNull();
    return 2 * KRN_ReadFieldAsLong(field);
  }
  int64_t GetLLong(RecID record) override { return GetLong(record); }
  double GetDouble(RecID record) override { return GetLong(record); }
  char* GetStringToBuffer(RecID record, std::span<char> buffer) override {
    return KRN_CopyTerminated(GetString(record, kUnlimitedLength).value_or(""), buffer);
  }
  std::optional<std::string> GetString(RecID record, uint32_t maxLength) override {
    const std::string text = std::to_string(GetLong(record)).substr(0, maxLength);
    return mNull ? std::nullopt : std::optional(text);
  }
  bool IsNull() const override { return mNull; }
  uint32_t GetLengthBound(RecID) override { return mSource.GetMaxLength(); }
  bool IsChanged() override { return mSource.GetChangedFlag(); }
  bool DependsOnField(const KRN_BaseField& field) const override { return &field == &mSource; }

 private:
  KRN_BaseField& mSource;
  std::unique_ptr<KRN_BaseField> mMirror;
  bool mNull = false;
};

std::unique_ptr<KRN_Expression> Compile(KRN_BaseField& method, std::string_view text) {
  KRN_BaseField* source = method.GetScope()->FindField(text);
  if (!source) throw xENG_ParserError(KRN_Error::SqlFieldNotFound, 0);
  return std::make_unique<Twice>(*source);
}

}  // namespace

void MakeTwice(KRN_BaseField& field, std::string_view source) {
  KRN_RegisterExpressionCompiler(Compile);
  field.SetMethod(source, /*store=*/false, /*compile=*/false);
}

std::unique_ptr<KRN_BaseField> MakeTwiceMethod(std::string_view name, std::string_view source,
                                               KRN_FieldFlags flags) {
  auto field = std::make_unique<BF_LONG>(name, flags);
  MakeTwice(*field, source);
  return field;
}

}  // namespace korrindel::test
