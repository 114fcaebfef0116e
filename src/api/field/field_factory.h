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

// The same without a name, in that memory: a cursor's column, before it is bound.
KRN_Placed<APX_Field> APX_CreateColumnOfType(KRN_FieldType type, std::pmr::memory_resource& memory);

}  // namespace korrindel
