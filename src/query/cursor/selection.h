// From a parsed query to its rows: each FROM entry is filtered by its own condition, and what is
// left of the entries is joined.

#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace korrindel {

class ENG_JoinSet_Ram;
class KRN_BitSet;
struct SQL_FromEntry;
struct SQL_Query;

// The records of the entry that its condition lets through. Never null.
std::unique_ptr<KRN_BitSet> ENG_MakeSelection(const SQL_FromEntry& entry);

// The rows of the query, each with the records of these FROM entries, of which there is at least
// one. Those of a query over one table ascend.
std::unique_ptr<ENG_JoinSet_Ram> ENG_BuildJoinSet(const SQL_Query& query,
                                                  std::span<const uint32_t> resultEntries);

}  // namespace korrindel
