// A column of CREATE TABLE or ALTER TABLE ADD:
//
//   name type [( length [, language] )] { option }

#pragma once

#include <optional>
#include <string_view>

#include "engine/link/deletion_control.h"
#include "fields/field_flags.h"
#include "kernel/base/field_type.h"

namespace korrindel {

class APX_BaseObject;
class APX_SqlReader;
class KRN_Language;

// Borrows from the statement's text.
struct APX_FieldInfo {
  std::string_view name;
  KRN_FieldType type = {};
  // The length or segment size as written, or the name of a pointer's target. Empty for none.
  std::string_view parameter;
  const KRN_Language* language = nullptr;
  ENG_DeletionControl deletionControl = ENG_DeletionControl::SetNull;
  std::optional<std::string_view> method;
  KRN_FieldFlags flags = KRN_FieldFlags::Nullable;
};

// Reads up to the first token that is no option.
APX_FieldInfo APX_SqlParseColumnDef(APX_SqlReader& reader);

// Raises InvalidFieldLength for a maximum length that the column's type does not allow.
void APX_SqlCheckColumnLength(const APX_FieldInfo& column);

// Makes the field. That check, and FieldNameNotUnique, come before any change.
void APX_SqlAddColumn(APX_BaseObject& table, const APX_FieldInfo& column);

}  // namespace korrindel
