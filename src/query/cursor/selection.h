// From a parsed query to its rows: each FROM entry is filtered by its own condition, and what is
// left of the entries is joined.

#pragma once

#include <cstdint>
#include <span>

#include "query/join/ram_join_set.h"

namespace korrindel {

struct SQL_Query;

// The rows of the query, each with the records of these FROM entries, of which there is at least
// one. Those of a query over one table ascend.
ENG_JoinSet_Ram ENG_BuildJoinSet(const SQL_Query& query, std::span<const uint32_t> resultEntries);

}  // namespace korrindel
