/*
 * Lets a field be declared before its column exists, and work on the column afterwards. Until it
 * is bound, the name, flags and formula live in this object, and MakeKernelField turns them into a
 * kernel field. Wrap attaches a kernel field and overwrites them with what that one has. From then
 * on, changes to the settings go through GetOriginal to the kernel field of the table's own
 * wrapper, while values and searches use this object's kernel field.
 */
#include "api/field/field.h"

#include <utility>

#include "api/base_object.h"
#include "api/data_base.h"
#include "fields/field_factory.h"
#include "index/formula/apply_formula.h"
#include "index/formula/use_formula.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {

APX_Field::~APX_Field() { mHostLink.TearDown(*this); }

// ---- Binding

std::unique_ptr<KRN_BaseField> APX_Field::MakeKernelField() const {
  std::unique_ptr<KRN_BaseField> field = KRN_CreateField(mName, mType);
  // The factory gives null when it makes no field for the type, and the calls below would go
  // through that pointer.
  if (!field) throw xKRN_Exception(KRN_Error::AssertionNull);
  // Whether it stores or computes its values follows from the formula alone.
  field->SetFlags(mFlags & ~(KRN_FieldFlags::Stored | KRN_FieldFlags::Method), /*store=*/false);
  if (mMethodText) field->SetMethod(*mMethodText, /*store=*/false, /*compile=*/false);
  ApplySettings(*field);
  return field;
}

void APX_Field::Wrap(KRN_BaseField& field) {
  mKernel = &field;
  mName = field.GetName();
  mFlags = field.GetFlags();
  mMethodText = field.GetMethodText();
  CopySettings(field);
}

const APX_Field& APX_Field::GetOriginal() const {
  // Asks the owner for its wrapper of the same column, which may be another object than this one,
  // with a kernel field of its own. An unbound field, or one for which the owner has no wrapper,
  // counts as its own original.
  const APX_Field* original = mKernel ? mOwner->FindWrapper(*mKernel) : nullptr;
  return original ? *original : *this;
}

void APX_Field::ThrowWrongType() { throw xKRN_Exception(KRN_Error::WrongFieldType); }

// ---- Settings

void APX_Field::SetName(std::string_view name) {
  std::string newName(name);  // the text may be the old name's own
  if (mKernel) {
    // The stored rename comes first: if it raises, the names kept in the wrappers are still the
    // old ones. The second call brings this object's own kernel field into line without storing
    // again.
    GetOriginal().mKernel->SetName(newName, /*store=*/true);
    mKernel->SetName(newName, /*store=*/false);
    newName = mKernel->GetName();  // what the field keeps of it
    // The next Open binds every wrapper of the column by this name.
    for (const auto& table : mOwner->GetDataBase().GetBaseObjects()) {
      if (APX_Field* wrapper = table->FindWrapper(*mKernel)) wrapper->mName = newName;
    }
  }
  // Serves the unbound field, and also a bound one that the loop did not meet because no table of
  // the database lists it.
  mName = std::move(newName);
}

bool APX_Field::HasFlags(KRN_FieldFlags mask) const {
  // The whole mask must be set: flags 0b01 fail a mask of 0b11, and an empty mask passes.
  return ((mKernel ? mKernel->GetFlags() : mFlags) & mask) == mask;
}

void APX_Field::SetFlags(KRN_FieldFlags mask) {
  if (mKernel) GetOriginal().mKernel->SetFlags(mask, /*store=*/true);
  // While unbound, the flags add up: 0b01 with a mask of 0b10 becomes 0b11. Once bound, the kernel
  // field decides, and its answer is copied.
  mFlags = mKernel ? mKernel->GetFlags() : mFlags | mask;
}

void APX_Field::ClearFlags(KRN_FieldFlags mask) {
  if (mKernel) GetOriginal().mKernel->ClearFlags(mask, /*store=*/true);
  mFlags = mKernel ? mKernel->GetFlags() : mFlags & ~mask;
}

const std::optional<std::string>& APX_Field::GetMethod() const {
  return mKernel ? mKernel->GetMethodText() : mMethodText;
}

void APX_Field::SetMethod(std::string_view text) {
  mMethodText = std::string(text);
  if (!mKernel) return;
  GetOriginal().mKernel->SetMethod(*mMethodText, /*store=*/true, /*compile=*/true);
  // Whether the field stores or computes its values depends on the formula, so the flags may have
  // changed with it.
  mFlags = mKernel->GetFlags();
}

bool APX_Field::IsEncrypted() const { return mKernel && mKernel->IsEncrypted(); }

void APX_Field::SetEncryption(const Key& key) {
  // Unlike the name or the formula, a key is not remembered while unbound, so it has to be set
  // once the field has its kernel field.
  if (mKernel) GetOriginal().mKernel->SetEncryption(key);
}

void APX_Field::ChangeEncryption(const Key& oldKey, const Key& newKey) {
  if (mKernel) GetOriginal().mKernel->ChangeEncryption(oldKey, newKey);
}

// ---- The current value

bool APX_Field::IsNull() {
  // A computed field must work out its value for the current record before it can tell whether
  // that is null. An unbound field answers false.
  if (mKernel && mKernel->IsMethod()) mKernel->PrepareValue();
  return mKernel && mKernel->IsNull();
}

void APX_Field::SetIsNull(bool null) {
  if (!mKernel) return;
  if (null) {
    mKernel->SetBlank();
  } else if (KRN_IsBlobKind(mKernel->GetType())) {
    // Clearing the null state supplies no value; it only marks the field as having one. Blob kinds
    // are marked by their changed flag, the others as assigned.
    mKernel->SetChangedFlag(true);
  } else {
    mKernel->MarkAssigned();
  }
}

void APX_Field::SetBlank() {
  if (mKernel) mKernel->SetBlank();
}

std::optional<std::string> APX_Field::GetValueAsString(uint32_t maxLength) {
  return mKernel ? mKernel->GetValueAsString(maxLength) : std::nullopt;
}

char* APX_Field::GetString(std::span<char> buffer) {
  if (mKernel) return mKernel->GetString(buffer);
  // An unbound field gives an empty text. A buffer without room even for the terminator is left
  // alone, and the pointer returned must then not be read.
  if (!buffer.empty()) buffer[0] = '\0';
  return buffer.data();
}

void APX_Field::SetString(std::string_view text) {
  if (mKernel) mKernel->SetString(text);
}

// ---- Searches

std::unique_ptr<KRN_BitSet> APX_Field::FindValue(KRN_Key key) {
  return mKernel ? mKernel->FindValue(key) : nullptr;
}

std::unique_ptr<KRN_BitSet> APX_Field::FindRange(const KRN_KeyBounds& bounds) {
  return mKernel ? mKernel->FindRange(bounds) : nullptr;
}

std::unique_ptr<KRN_ArraySet> APX_Field::FindRangeSorted(const KRN_KeyBounds& bounds) {
  return mKernel ? mKernel->FindRangeSorted(bounds) : nullptr;
}

uint32_t APX_Field::CountValue() { return mKernel ? mKernel->CountValue() : 0; }

std::unique_ptr<KRN_BitSet> APX_Field::FindNulls() {
  return mKernel ? mKernel->FindNulls() : nullptr;
}

std::unique_ptr<KRN_BitSet> APX_Field::FindNotNulls() {
  return mKernel ? mKernel->FindNotNulls() : nullptr;
}

// ---- Tasks

std::unique_ptr<KRN_ApplyFormula> APX_Field::ApplyFormula(std::unique_ptr<KRN_Formula> formula,
                                                          KRN_FormulaRecords records,
                                                          std::string_view caption) {
  if (!mKernel) return nullptr;
  // The task works on the original's kernel field, whereas UseFormula takes this object's own. In
  // both, the formula is owned by the call, so it is destroyed when an unbound field returns null.
  return std::make_unique<KRN_ApplyFormula>(*GetOriginal().mKernel, std::move(formula),
                                            std::move(records), caption);
}

std::unique_ptr<KRN_UseFormula> APX_Field::UseFormula(std::unique_ptr<KRN_ConstFormula> formula,
                                                      KRN_FormulaRecords records,
                                                      std::string_view caption) {
  if (!mKernel) return nullptr;
  return std::make_unique<KRN_UseFormula>(*mKernel, std::move(formula), std::move(records), caption,
                                          /*wholeData=*/true);
}

}  // namespace korrindel
