/*
 * Keeps fields in order and finds them by name, ignoring case. The ordered list is the master; the
 * methods and the holders of each name are kept beside it in the same order, so every change must
 * reach all three. Of several fields that share a name, Find gives the first in the list.
 */
#include "engine/field_list.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "fields/base_field.h"
#include "kernel/base/scope_exit.h"
#include "kernel/text/ascii.h"

namespace korrindel {
namespace {

constexpr uint64_t kHashBasis = 14695981039346656037U;
constexpr uint64_t kHashPrime = 1099511628211U;

bool IsMethod(const KRN_BaseField* field) { return field->IsMethod(); }

}  // namespace

// FNV-1a over the bytes in upper case.
size_t ENG_FieldList::NameHash::operator()(std::string_view name) const {
  uint64_t hash = kHashBasis;
  // Folding case here keeps the hash in step with NameEqual: names that compare equal must hash
  // alike, or the map would miss them. The cast stops a negative char from spreading its sign over
  // the upper bits.
  for (const char c : name) hash = (hash ^ static_cast<uint8_t>(KRN_ToUpper(c))) * kHashPrime;
  return static_cast<size_t>(hash);
}

bool ENG_FieldList::NameEqual::operator()(std::string_view a, std::string_view b) const {
  return KRN_EqualsNoCase(a, b);
}

KRN_BaseField* ENG_FieldList::Find(std::string_view name) const {
  if (mFields.size() <= kScannedCount) {
    const auto found = std::ranges::find_if(mFields, [name](const KRN_BaseField* field) {
      return NameEqual()(field->GetName(), name);
    });
    return found == mFields.end() ? nullptr : *found;
  }
  const auto found = mByName.find(name);
  return found == mByName.end() ? nullptr : found->second.front();
}

void ENG_FieldList::Assign(std::vector<KRN_BaseField*> fields) {
  // Built apart and moved in at the end, so an exception on the way leaves the old list whole.
  // Walking in list order lets each name's holders simply be appended.
  ENG_FieldList list;
  list.mFields = std::move(fields);
  std::copy_if(list.mFields.begin(), list.mFields.end(), std::back_inserter(list.mMethods),
               IsMethod);
  for (KRN_BaseField* field : list.mFields) {
    const auto found = list.mByName.find(field->GetName());
    if (found == list.mByName.end()) {
      list.mByName.emplace(field->GetName(), std::vector{field});
    } else {
      found->second.push_back(field);
    }
  }
  *this = std::move(list);
}

void ENG_FieldList::Insert(size_t position, KRN_BaseField& field) {
  const auto place = mFields.insert(mFields.begin() + static_cast<ptrdiff_t>(position), &field);
  KRN_ScopeExit undo([&] { Remove(field); });
  if (field.IsMethod()) {
    // The methods before the new place give its index. Inserting a method at 2 into A, m1, B, m2
    // counts one, so it lands between m1 and m2.
    mMethods.insert(mMethods.begin() + std::count_if(mFields.begin(), place, IsMethod), &field);
  }
  AddName(field);
  undo.Disarm();
}

void ENG_FieldList::Remove(const KRN_BaseField& field) {
  const auto found = std::find(mFields.begin(), mFields.end(), &field);
  if (found == mFields.end()) return;
  mFields.erase(found);
  std::erase(mMethods, &field);
  RemoveName(field, field.GetName());
}

// Call this after the field has taken its new name, since AddName files it under GetName. Adding
// comes before removing, so a failure leaves the old entry in force.
void ENG_FieldList::Rename(KRN_BaseField& field, std::string_view oldName) {
  const auto found = mByName.find(oldName);
  const bool listed =
      found != mByName.end() && std::ranges::find(found->second, &field) != found->second.end();
  if (!listed || NameEqual()(oldName, field.GetName())) return;
  AddName(field);
  RemoveName(field, oldName);
}

void ENG_FieldList::Clear() {
  mFields.clear();
  mMethods.clear();
  mByName.clear();
}

// The field is listed already. Only a name that others share needs the positions. A failure adds
// nothing.
void ENG_FieldList::AddName(KRN_BaseField& field) {
  const auto found = mByName.find(field.GetName());
  if (found == mByName.end()) {
    mByName.emplace(field.GetName(), std::vector{&field});
    return;
  }
  std::vector<KRN_BaseField*>& holders = found->second;
  const size_t position = GetPosition(&field);
  // With holders at positions 1 and 4, a field at 3 goes between them.
  holders.insert(
      std::ranges::find_if(
          holders, [&](const KRN_BaseField* holder) { return GetPosition(holder) > position; }),
      &field);
}

void ENG_FieldList::RemoveName(const KRN_BaseField& field, std::string_view name) {
  const auto found = mByName.find(name);
  if (found == mByName.end()) return;
  std::erase(found->second, &field);
  // Find takes the front of the holders unchecked, so an empty entry must not remain.
  if (found->second.empty()) mByName.erase(found);
}

size_t ENG_FieldList::GetPosition(const KRN_BaseField* field) const {
  return static_cast<size_t>(std::ranges::find(mFields, field) - mFields.begin());
}

}  // namespace korrindel
