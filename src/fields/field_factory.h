// The one place that maps a type code to a field class.

#pragma once

#include <memory>
#include <memory_resource>
#include <string_view>

#include "fields/base_field.h"
#include "kernel/base/ownership.h"

namespace korrindel {

// A field without flags, with the default length of its type. Null for a code without a class, and
// for the table pointer.
std::unique_ptr<KRN_BaseField> KRN_CreateField(std::string_view name, KRN_FieldType type);

// A blank mirror of `source`, attached to its table but not listed there. It can read any record
// without disturbing the source, and another table over the same files can list it.
std::unique_ptr<KRN_BaseField> KRN_CloneField(KRN_BaseField& source);

// The same in that memory.
KRN_Placed<KRN_BaseField> KRN_CloneField(KRN_BaseField& source, std::pmr::memory_resource& memory);

// The field that a schema item describes; null when its type has no class.
std::unique_ptr<KRN_BaseField> KRN_CreateFieldFromSchema(KRN_Schema& schema, RecID item);

// The next field of an old structure stream. Raises CantReadDomain for a type without a class, and
// for a name longer than 255 bytes.
std::unique_ptr<KRN_BaseField> KRN_ReadFieldFromStream(KRN_FileStream& stream);

// A mirror of a field of the class, made with its mirror constructor.
template <class Field>
std::unique_ptr<KRN_BaseField> KRN_MakeMirror(KRN_BaseField& source) {
  return std::make_unique<Field>(kMirror, static_cast<Field&>(source));
}

// The same in memory of the caller's.
template <class Field>
KRN_Placed<KRN_BaseField> KRN_PlaceMirror(KRN_BaseField& source,
                                          std::pmr::memory_resource& memory) {
  return KRN_Placed<KRN_BaseField>(std::pmr::polymorphic_allocator<>(&memory).new_object<Field>(
      kMirror, static_cast<Field&>(source)));
}

// The ObjectPtr class is also a link between base objects, and so lies in a higher layer. A mirror
// is no link of its own.
using KRN_FieldMaker = std::unique_ptr<KRN_BaseField> (*)(std::string_view name);
using KRN_MirrorMaker = std::unique_ptr<KRN_BaseField> (*)(KRN_BaseField& source);
using KRN_MirrorPlacer = KRN_Placed<KRN_BaseField> (*)(KRN_BaseField& source,
                                                       std::pmr::memory_resource& memory);
void KRN_RegisterObjectPtrClass(KRN_FieldMaker maker, KRN_MirrorMaker mirror,
                                KRN_MirrorPlacer placer);

}  // namespace korrindel
