/*
 * Handles fields whose value comes from a formula. The text lives in the shared description, while
 * listed fields keep their own compiled expression and others may borrow that of their source.
 * SetMethod replaces the text, drops the indexes that rested on the old one and compiles again;
 * CalculateMethod then runs the expression for a record and leaves the result in mValue. A field
 * without an expression yields null.
 */
#include "fields/base_field.h"
#include "fields/expression.h"
#include "fields/field_owner.h"
#include "index/table/table.h"
#include "kernel/database/schema.h"
#include "kernel/text/date_time.h"

namespace korrindel {
namespace {

KRN_ExpressionCompiler gCompiler = nullptr;

}  // namespace

// Until a compiler is registered, CompileMethod leaves fields without an expression and reports no
// error.
void KRN_RegisterExpressionCompiler(KRN_ExpressionCompiler compiler) { gCompiler = compiler; }

void KRN_BaseField::SetMethod(std::string_view text, bool store, bool compile) {
  KRN_FieldDescription& column = *mDescription;
  // A column with a value file cannot become a formula. An unchanged text returns here too, so
  // calling again with the same text does not recompile it.
  if (column.valueFile || column.methodText == text) return;

  // Compiling makes and destroys mirrors, so the description's own list will not hold still.
  std::vector<KRN_BaseField*> holders = column.fields;
  std::erase_if(holders, [this](KRN_BaseField* field) { return field != this && !field->mListed; });

  DropIndex();
  if (column.methodText) DropDependentIndexes();
  for (KRN_BaseField* field : holders) field->mExpression.reset();
  column.methodText = std::string(text);
  column.flags = (column.flags | KRN_FieldFlags::Method) & ~KRN_FieldFlags::Stored;
  if (compile) {
    for (KRN_BaseField* field : holders) field->TryCompileMethod();
  }

  if (KRN_Schema* schema = store ? GetSchemaWithItem() : nullptr) {
    WriteMethodProperties(*schema);
    schema->Flush();
  }
}

void KRN_BaseField::CompileMethod() {
  mExpression.reset();
  const bool usesSource = !mListed && mSource != this;
  if (usesSource || !gCompiler || !GetScope() || !GetMethodText()) return;
  mExpression = gCompiler(*this, *GetMethodText());
}

void KRN_BaseField::TryCompileMethod() {
  try {
    CompileMethod();
  } catch (const xKRN_Exception&) {
    // The field yields NULL until its formula, or the fields that it names, are put right.
  }
}

void KRN_BaseField::RebindFormulas() {
  // Compiling again can change which formulas refer to this field, so dependent indexes are
  // dropped both before and after.
  for (KRN_FieldOwner* scope : GetScopes()) {
    scope->DropDependentMethodIndexes(*this);
    for (KRN_BaseField* field : scope->GetMethodList()) field->TryCompileMethod();
    scope->DropDependentMethodIndexes(*this);
  }
}

KRN_Expression* KRN_BaseField::GetExpression() const {
  return mListed || mSource == this ? mExpression.get() : mSource->GetExpression();
}

KRN_FieldOwner* KRN_BaseField::GetScope() const {
  return mTable && mTable->GetOwner() ? mTable->GetOwner() : mOwner;
}

std::vector<KRN_FieldOwner*> KRN_BaseField::GetScopes() const {
  std::vector<KRN_FieldOwner*> scopes;
  for (const KRN_BaseField* field : mDescription->fields) {
    if (field->mListed && field->GetScope()) scopes.push_back(field->GetScope());
  }
  return scopes;
}

void KRN_BaseField::DropDependentIndexes() const {
  for (KRN_FieldOwner* scope : GetScopes()) scope->DropDependentMethodIndexes(*this);
}

void KRN_BaseField::CalculateMethod(RecID record) {
  SetCurrentRecord(record);
  DiscardValue();
  KRN_Expression* expression = GetExpression();
  // DiscardValue leaves the null flag alone and the last line can only add to it. Without this
  // reset, one null result would make the following records null as well.
  mValue.null = expression == nullptr;
  if (!expression) return;

  KRN_CurrentDateTimeFormat = &GetDateTimeFormat();
  ComputeValue(*expression, record);
  mValue.null = mValue.null || expression->IsNull();
}

void KRN_BaseField::WriteMethodProperties(KRN_Schema& schema) const {
  schema.SetIntProperty(GetSchemaID(), KRN_SchemaKind::FieldMethod, IsMethod());
  schema.SetTextProperty(GetSchemaID(), KRN_SchemaKind::FieldMethodText, GetMethodText());
}

}  // namespace korrindel
