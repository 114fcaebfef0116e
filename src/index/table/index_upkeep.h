// The steps by which the indexes follow a change to one record, for tables and update formulas.
//
// None of them moves a field to another record. An index that fails to take or give up a key is
// dropped with its sort map, and the failure goes no further.

#pragma once

#include <functional>
#include <span>

#include "kernel/base/types.h"

namespace korrindel {

class KRN_BaseField;

// Whether there is an index or a sort map to keep up. A Boolean has only the latter.
bool KRN_HasIndexUpkeep(const KRN_BaseField& field);

// Whether it is an Indexed method field whose formula reads `source`.
bool KRN_IsIndexedMethodOf(const KRN_BaseField& field, const KRN_BaseField& source);

// Raises FieldIsUnique when the field is Unique, and a record other than `record` has the key of
// its current value. A method field computes that from the current values of the fields it reads. A
// record that is yet to be added is record 0.
void KRN_CheckUnique(KRN_BaseField& field, RecID record);

// Both act on the keys of the record as it is stored. A field that is not a method must hold that
// value: as its current value, or for KRN_RemoveKeys as its old value if it has one.
void KRN_AddKeys(KRN_BaseField& field, RecID record);
void KRN_RemoveKeys(KRN_BaseField& field, RecID record);

// Checks the new values of the fields, removes their old keys, calls `write`, and adds the new
// keys. A duplicate changes nothing; when `write` fails, the indexes are dropped.
void KRN_ReplaceKeys(std::span<KRN_BaseField* const> fields, RecID record,
                     const std::function<void()>& write);

}  // namespace korrindel
