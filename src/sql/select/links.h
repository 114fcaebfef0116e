// The links of a query: those that its WHERE clause spells out, and where they do not connect all
// FROM entries, those of the schema.

#pragma once

#include "sql/select/lexer.h"
#include "sql/select/query.h"

namespace korrindel {

// Adds the link for "a kind b". A pointer and the RecID of its target are joined by the pointer's
// own link. All other conditions between two entries make one relation, of the kind of the first.
//
// False when `kind` is no join, or the types do not go together. Raises WrongLink for two fields of
// one entry, and for fields that cannot have an index.
bool SQL_AddJoin(SQL_Query& query, SQL_FieldRef a, SQL_Token kind, SQL_FieldRef b);

// Raises MissingLink when the entries stay unconnected even with the schema's links between them.
void SQL_ResolveLinks(SQL_Query& query);

}  // namespace korrindel
