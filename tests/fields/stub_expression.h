// A formula language of one sentence, for the tests that have no other: "a+b" is the sum of two
// fields, or their concatenation when they hold texts, and "a" stands for "a+a".

#pragma once

#include <memory>
#include <string_view>

#include "fields/base_field.h"

namespace korrindel::test {

// Makes a method field of `field`. Registers the compiler for such formulas.
void MakeStubMethod(KRN_BaseField& field, std::string_view formula);

// A new Long field whose value is twice that of `source`.
std::unique_ptr<KRN_BaseField> MakeTwiceMethod(std::string_view name, std::string_view source,
                                               KRN_FieldFlags flags = KRN_FieldFlags::None);

}  // namespace korrindel::test
