/*
 * Turns the conditions of each level into a set of records of the searched object, and unites the
 * sets of the levels. Within a level, each table of the object's chain is searched by its own
 * fields, and the hits are carried down to the object's own table. Linked objects are searched the
 * same way, depth first, and their matches come back over the link to narrow the result.
 * Throughout, a null set leaves a result as it is, while an empty one leaves nothing of it.
 */
#include "engine/search/search_set.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/base_object.h"
#include "engine/link/link.h"
#include "engine/object_table.h"

namespace korrindel {
namespace {

// Null stands for "no condition", which narrows nothing.
using Records = std::unique_ptr<KRN_BitSet>;

Records Intersect(Records a, Records b) {
  if (a && b) return KRN_BitSetIntersection(*a, *b);
  return a ? std::move(a) : std::move(b);
}

// The evaluation of one level. It spreads from the searched base object along the links, to those
// that the level has conditions on, and enters each of them once.
class LevelSearch {
 public:
  explicit LevelSearch(const ENG_SearchLevel& level) : mConditions(level.GetConditions()) {}

  Records Search(ENG_BaseObject& object) {
    // Entered before its links are followed, so a ring of links, or a link from the object to
    // itself, comes to an end.
    mEntered.push_back(&object);
    Records found = SearchChainByTexts(object);
    for (ENG_Link* link : object.GetLinks()) {
      const ENG_Branch far = ENG_Opposite(*link->FindBranch(object));
      ENG_BaseObject* other = link->GetBranchBaseObject(far);
      // An object without conditions of its own is not passed through: with links A-B-C and
      // conditions on A and C, the search stops at A.
      if (!other || !IsWaiting(*other)) continue;
      if (const Records matches = Search(*other)) {
        found = Intersect(std::move(found), CarryOver(*matches, *link, far, object));
      }
    }
    return found;
  }

 private:
  bool IsWaiting(const ENG_BaseObject& object) const {
    return std::ranges::find(mEntered, &object) == mEntered.end() &&
           std::ranges::any_of(mConditions, [&](const ENG_FieldCondition& condition) {
             return &ENG_GetBaseObjectOf(*condition.field) == &object;
           });
  }

  // The records of `object` that have a partner among the matches.
  static Records CarryOver(const KRN_BitSet& matches, ENG_Link& link, ENG_Branch from,
                           const ENG_BaseObject& object) {
    Records found = object.GetTable().MakeEmptySet();
    const std::unique_ptr<ENG_LinkSearch> search = link.PrepareSearch(from);
    matches.ForEach([&](RecID match) {
      for (const RecID record : search->FindLinked(match)) found->SetBit(record);
    });
    // Whatever records the link names, those that the object does not have are dropped.
    found->Intersect(*object.GetAllRecords());
    return found;
  }

  Records SearchChainByTexts(const ENG_BaseObject& object) const {
    Records found;
    for (const std::unique_ptr<ENG_ObjectTable>& table : object.GetTables()) {
      Records matches = SearchTable(*table);
      if (matches && !table->IsOwnTable()) {
        KRN_ArraySet rows(*matches);
        object.MapToDescendantTable(rows, *table);
        matches = std::make_unique<KRN_BitSet>(object.GetTable().GetHighestRecord(), rows);
      }
      found = Intersect(std::move(found), std::move(matches));
      // Further tables could not add a record. They get their texts just before their own search,
      // so stopping here leaves none behind in their fields.
      if (found && found->IsEmpty()) break;
    }
    return found;
  }

  // The table discards the texts, whatever becomes of its search.
  Records SearchTable(ENG_ObjectTable& table) const {
    for (const ENG_FieldCondition& condition : mConditions) {
      if (table.GetFieldPosition(*condition.field) != 0) {
        condition.field->SetSearchText(condition.text);
      }
    }
    return table.SearchByFieldQueries();
  }

  std::span<const ENG_FieldCondition> mConditions;
  std::vector<const ENG_BaseObject*> mEntered;
};

}  // namespace

void ENG_SearchLevel::SetCondition(KRN_BaseField& field, std::string_view text) {
  // Fields are compared by address, so a mirror of the same column counts as another field, and
  // both conditions apply.
  const auto earlier = std::ranges::find(mConditions, &field, &ENG_FieldCondition::field);
  if (earlier == mConditions.end()) {
    mConditions.push_back({&field, std::string(text)});
  } else {
    earlier->text = text;
  }
}

std::unique_ptr<KRN_BitSet> ENG_BaseObject::Search(const ENG_SearchSet& search) {
  Records found;
  for (const ENG_SearchLevel& level : search.GetLevels()) {
    Records matches = LevelSearch(level).Search(*this);
    // A level that sets no condition adds nothing, rather than every record: beside a level that
    // finds 3 and 8, the result is 3 and 8. A result that is not null therefore holds at least one
    // record.
    if (!matches || matches->IsEmpty()) continue;
    found = found ? KRN_BitSetUnion(*found, *matches) : std::move(matches);
  }
  return found;
}

std::unique_ptr<KRN_BitSet> ENG_BaseObject::FindByCondition(const SQL_Condition& condition) {
  return GetTable().SelectByCondition(condition);
}

}  // namespace korrindel
