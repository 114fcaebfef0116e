/*
 * Gathers in query.links what connects the FROM entries of a query. SQL_AddJoin takes one
 * condition at a time and appends a link or widens a relation that is already there.
 * SQL_ResolveLinks reads the finished list, so it belongs after the last SQL_AddJoin; it adds
 * schema links only when some entry cannot be reached from the first.
 */
#include "sql/select/links.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/link/object_ptr.h"

namespace korrindel {
namespace {

bool IsJoin(SQL_Token kind) {
  using enum SQL_Token;
  return kind == Equal || kind == LeftOuterJoin || kind == RightOuterJoin || kind == FullOuterJoin;
}

bool IsJoinTypeCompatible(KRN_FieldType a, KRN_FieldType b) {
  return a == b || (KRN_IsStringKind(a) && KRN_IsStringKind(b));
}

bool CanHaveIndex(KRN_FieldType type) {
  using enum KRN_FieldType;
  return type != ID && type != BLOB && type != Picture && !KRN_IsBinaryKind(type);
}

// The link of `pointer`, if it is one and `recID` is the RecID of its target.
ENG_Link* FindPointerLink(const SQL_Query& query, SQL_FieldRef pointer, SQL_FieldRef recID) {
  auto* link = dynamic_cast<F_ObjectPTR*>(pointer.field);
  const bool fits = link && recID.field->GetType() == KRN_FieldType::ID &&
                    link->GetTarget() == query.from[recID.entry].table;
  return fits ? link : nullptr;
}

void AddRelation(SQL_LinkArray& links, SQL_FieldRef a, SQL_Token kind, SQL_FieldRef b) {
  for (SQL_LInfo& link : links) {
    // A link without a relation of its own, such as a pointer's, cannot take another field pair.
    // minmax ignores direction, so entries 1 and 0 match a link from 0 to 1.
    if (!link.relation || std::minmax(link.entryA, link.entryB) != std::minmax(a.entry, b.entry)) {
      continue;
    }
    // The pair must follow the direction of the link: for a link from 0 to 1, a condition given as
    // 1 to 0 is turned round.
    if (link.entryA != a.entry) std::swap(a, b);
    return link.relation->AddFieldPair(*a.field, *b.field);
  }
  auto relation = std::make_unique<ENG_RdbRelation>(*a.field, *b.field);
  // The braces are evaluated from left to right, so get() runs before the move empties `relation`.
  links.push_back({relation.get(), a.entry, b.entry, ENG_Branch::First, kind, std::move(relation)});
}

bool CheckConnectivity(const SQL_Query& query) {
  if (query.from.size() == 1) return true;
  std::vector<bool> reached(query.from.size());
  reached[0] = true;
  size_t count = 1;
  // Passes repeat until one reaches nothing new, as links come in any order. With links 1-2 and
  // 0-1, the first pass reaches only entry 1, the second entry 2, and the third ends the loop.
  for (size_t before = 0; before != count;) {
    before = count;
    for (const SQL_LInfo& link : query.links) {
      if (reached[link.entryA] == reached[link.entryB]) continue;
      reached[link.entryA] = reached[link.entryB] = true;
      ++count;
    }
  }
  return count == query.from.size();
}

// The first link that the query has already ends the search for this pair.
void AddSchemaLinks(SQL_Query& query, uint32_t entryA, uint32_t entryB) {
  const SQL_FromEntry& a = query.from[entryA];
  const SQL_FromEntry& b = query.from[entryB];
  if (&a.GetObject() == &b.GetObject()) return;
  for (uint32_t n = 1; ENG_Link* link = a.table->GetLinkTo(*b.table, n); ++n) {
    if (std::ranges::find(query.links, link, &SQL_LInfo::link) != query.links.end()) return;
    query.links.push_back({link, entryA, entryB, link->FindBranch(*a.table).value()});
  }
}

}  // namespace

bool SQL_AddJoin(SQL_Query& query, SQL_FieldRef a, SQL_Token kind, SQL_FieldRef b) {
  const KRN_FieldType type = a.field->GetType();
  if (a.entry == b.entry) throw xENG_Exception(KRN_Error::WrongLink);
  if (!IsJoin(kind)) return false;

  // Pointers are tried first, in both directions, because a RecID has type ID, which CanHaveIndex
  // refuses. The branch tells which side holds the pointer: First for `a`, Second for `b`.
  if (ENG_Link* link = FindPointerLink(query, a, b)) {
    query.links.push_back({link, a.entry, b.entry, ENG_Branch::First, kind});
  } else if (ENG_Link* reverse = FindPointerLink(query, b, a)) {
    query.links.push_back({reverse, a.entry, b.entry, ENG_Branch::Second, kind});
  } else if (!IsJoinTypeCompatible(type, b.field->GetType())) {
    return false;
  } else if (CanHaveIndex(type)) {
    AddRelation(query.links, a, kind, b);
  } else {
    throw xENG_Exception(KRN_Error::WrongLink);
  }
  return true;
}

void SQL_ResolveLinks(SQL_Query& query) {
  if (CheckConnectivity(query)) return;
  for (uint32_t a = 0; a < query.from.size(); ++a) {
    for (uint32_t b = a + 1; b < query.from.size(); ++b) AddSchemaLinks(query, a, b);
  }
  if (!CheckConnectivity(query)) throw xENG_Exception(KRN_Error::MissingLink);
}

}  // namespace korrindel
