#include "sql/formula/method_compiler.h"

#include "fields/base_field.h"
#include "fields/field_owner.h"
#include "sql/formula/field_operands.h"
#include "sql/formula/formula.h"

namespace korrindel {
namespace {

// The fields of the base object that a method field lies in, and the settings of its database.
class MethodScope final : public ENG_FormulaScope {
 public:
  explicit MethodScope(const KRN_BaseField& method) : mMethod(method) {}

  ENG_ItemPtr MakeOperand(std::string_view name) const override {
    const KRN_FieldOwner* owner = mMethod.GetScope();
    KRN_BaseField* field = owner ? owner->FindField(name) : nullptr;
    return field ? ENG_MakeFieldItem(*field, mMethod.GetTable()) : nullptr;
  }

  const KRN_DateTimeFormat& GetDateTimeFormat() const override {
    return mMethod.GetDateTimeFormat();
  }

 private:
  const KRN_BaseField& mMethod;
};

std::unique_ptr<KRN_Expression> CompileMethod(KRN_BaseField& method, std::string_view text) {
  return std::make_unique<ENG_Formula>(text, std::make_unique<MethodScope>(method));
}

}  // namespace

void ENG_RegisterFormulaCompiler() { KRN_RegisterExpressionCompiler(CompileMethod); }

}  // namespace korrindel
