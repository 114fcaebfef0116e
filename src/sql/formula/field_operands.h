// The items through which a formula reads fields.
//
// For record 0, and for the record on which the field stands, an operand gives the field's current
// value, edits included. It reads any other record, and computes any method field, in a mirror of
// its own. A formula therefore never disturbs a field.

#pragma once

#include "sql/formula/item.h"

namespace korrindel {

class KRN_Table;

// Null for a type that formulas cannot read: BLOB, Picture and the table pointer. The operand must
// not be used once the field has been destroyed, retyped or resized. It is asked for records of
// `table`, which may inherit the field; by default for those of the field's own. Also null for a
// field that only a descendant of `table` has.
ENG_ItemPtr ENG_MakeFieldItem(KRN_BaseField& field, const KRN_Table* table = nullptr);

}  // namespace korrindel
