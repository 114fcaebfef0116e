// All typed field classes, and the one place that maps a type code to one of them.

#pragma once

#include <memory>
#include <memory_resource>
#include <string_view>

#include "api/field/blob_fields.h"
#include "api/field/object_ptr.h"
#include "api/field/scalar_fields.h"
#include "api/field/string_fields.h"
#include "kernel/base/ownership.h"

namespace korrindel {

// An unbound field without an owner, with the defaults of its constructor. The record number is an
// APX_ULong. Null for a type without a class.
std::unique_ptr<APX_Field> APX_CreateFieldOfType(std::string_view name, KRN_FieldType type);

// A cursor's column from the table `owner`: a field of the class of the column's type without a
// name, made in that memory and bound to the column for life. A kernel field's type always has a
// class.
KRN_Placed<APX_Field> APX_CreateColumn(APX_BaseObject& owner, KRN_BaseField& column,
                                       std::pmr::memory_resource& memory);

}  // namespace korrindel
