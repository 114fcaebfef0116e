/*
 * Holds what items share: the ways to ask for text, the cached length bound and the upkeep of a
 * function's arguments. Questions about changes and dependencies go down the tree through the
 * arguments, while depth and the limit flag are gathered upwards in the constructors.
 */
#include "sql/formula/item.h"

#include <algorithm>
#include <utility>

namespace korrindel {

bool ENG_Item::GetText(const ENG_TextRequest&, std::string& text) {
  text.clear();
  return false;
}

bool ENG_Item::GetTextPrefix(const ENG_TextRequest& request, std::string& text) {
  // RIGHT('abcdef', 4) is 'cdef', so its prefix of 2 bytes is 'cd'; asked with limit 2, it would
  // keep 'ef'.
  const bool present = GetText(mLimitAltersText ? request.WithLimit(kNoTextLimit) : request, text);
  ENG_CutText(text, request.limit);
  return present;
}

std::optional<size_t> ENG_Item::GetBufferContents(RecID record, uint32_t limit,
                                                  std::string& contents) {
  std::string overhang;
  if (!GetText({record, ENG_TextForm::Buffer, limit, &overhang}, contents)) return std::nullopt;
  // Measured before the overhang is added: 5 bytes of value and 3 of overhang make 8 bytes of
  // contents and a result of 5.
  const size_t length = contents.size();
  contents += overhang;
  return length;
}

uint32_t ENG_Item::GetLengthBound(RecID record) {
  return HasFixedLength() ? mMaxLength : GetMaxLength(record);
}

bool ENG_Item::HasFixedLength() {
  if (mLengthKind == ENG_LengthKind::Unknown) {
    const ENG_LengthKind kind = ComputeLengthKind();
    // A fixed bound depends on no record, so none is passed. The kind is stored last, so an
    // exception here leaves it Unknown for the next call.
    if (kind == ENG_LengthKind::Fixed) mMaxLength = GetMaxLength(kNoRecord);
    mLengthKind = kind;
  }
  return mLengthKind == ENG_LengthKind::Fixed;
}

ENG_Item_Func::ENG_Item_Func(ENG_ItemList arguments, ENG_ItemType resultType)
    : ENG_Item(resultType), mArguments(std::move(arguments)) {
  AdoptArguments();
}

ENG_Item_Func::ENG_Item_Func(ENG_ItemList arguments, ENG_ItemType resultType, uint32_t fixedLength)
    : ENG_Item(resultType, fixedLength), mArguments(std::move(arguments)) {
  AdoptArguments();
}

void ENG_Item_Func::AdoptArguments() {
  for (ENG_ItemPtr& argument : mArguments) {
    // GetArgument dereferences without a check, so no null pointer may stay.
    if (!argument) argument = std::make_unique<ENG_Item>();
    // One more than the deepest argument: 2 for a + b * c when the operands are leaves.
    mDepth = std::max(mDepth, argument->mDepth + 1);
    // The flag passes up, so UPPER(RIGHT(x, 4)) has it too.
    mLimitAltersText |= argument->mLimitAltersText;
  }
}

bool ENG_Item_Func::IsChanged() {
  return std::any_of(mArguments.begin(), mArguments.end(),
                     [](const ENG_ItemPtr& argument) { return argument->IsChanged(); });
}

bool ENG_Item_Func::DependsOnField(const KRN_BaseField& field) const {
  return std::any_of(mArguments.begin(), mArguments.end(),
                     [&](const ENG_ItemPtr& argument) { return argument->DependsOnField(field); });
}

bool ENG_Item_Func::HasFixedArguments() const {
  return std::all_of(mArguments.begin(), mArguments.end(),
                     [](const ENG_ItemPtr& argument) { return argument->HasFixedLength(); });
}

}  // namespace korrindel
