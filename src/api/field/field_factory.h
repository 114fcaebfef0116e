// All typed field classes, and the one place that maps a type code to one of them.

#pragma once

#include <memory>
#include <memory_resource>
#include <string_view>

#include "api/field/blob_fields.h"
#include "api/field/object_ptr.h"
#include "api/field/scalar_fields.h"
#include "api/field/string_fields.h"

namespace korrindel {

// An unbound field without an owner, with the defaults of its constructor. The record number is an
// APX_ULong. Null for a type without a class.
std::unique_ptr<APX_Field> APX_CreateFieldOfType(std::string_view name, KRN_FieldType type);

// Owns an object in memory that its owner gives back all at once, after the objects: the pointer
// only destroys it.
struct APX_DestroyOnly {
  template <class T>
  void operator()(T* object) const {
    std::destroy_at(object);
  }
};
template <class T>
using APX_Placed = std::unique_ptr<T, APX_DestroyOnly>;

// The same in that memory.
APX_Placed<APX_Field> APX_CreateFieldOfType(std::string_view name, KRN_FieldType type,
                                            std::pmr::memory_resource& memory);

}  // namespace korrindel
