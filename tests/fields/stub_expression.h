// A formula language of one sentence, for the tests that have no other.

#pragma once

#include <memory>
#include <string_view>

#include "fields/base_field.h"

namespace korrindel::test {

// Makes a method field of `field`. Its formula is the name of a Long field, and its value twice
// that field's. Registers the compiler for such formulas.
void MakeTwice(KRN_BaseField& field, std::string_view source);

// A new Long field that is such a method.
std::unique_ptr<KRN_BaseField> MakeTwiceMethod(std::string_view name, std::string_view source,
                                               KRN_FieldFlags flags = KRN_FieldFlags::None);

}  // namespace korrindel::test
