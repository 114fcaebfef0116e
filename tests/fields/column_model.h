// Random values for fields of every type, kept as the texts that the fields should give back.

#pragma once

#include <optional>
#include <random>
#include <string>

#include "fields/base_field.h"

namespace korrindel::test {

// Nothing stands for null.
using Cell = std::optional<std::string>;

// A value that the field holds exactly. Every fifth is null, where the field can be.
Cell RandomCell(const KRN_BaseField& field, std::mt19937& random);

// Binary data is hexadecimal text here.
void SetCell(KRN_BaseField& field, const Cell& cell);
Cell GetCell(KRN_BaseField& field);

}  // namespace korrindel::test
