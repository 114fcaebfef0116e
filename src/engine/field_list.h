// The user's fields of a base object, in the order of its chain, with two indexes that keep step
// with the list: the fields by name, and the method fields.
//
// Names are told apart as KRN_EqualsNoCase does. A chain may hold two fields of one name, as when a
// parent gains a field that a child already has, so each name keeps the fields that bear it in the
// order of the list, and a search finds the first of them. The method fields are kept apart because
// every field that comes or is renamed compiles all of them again; a field does not become a method
// or stop being one while it is listed.
//
// A list of a few fields is searched in its order instead, which finds the same field for less than
// the hash of the name costs: a query looks up each name that it holds.

#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korrindel {

class KRN_BaseField;

class ENG_FieldList {
 public:
  std::span<KRN_BaseField* const> GetFields() const { return mFields; }
  std::span<KRN_BaseField* const> GetMethods() const { return mMethods; }
  size_t GetCount() const { return mFields.size(); }

  // The first field of the name; null when there is none.
  KRN_BaseField* Find(std::string_view name) const;

  // A failure of these three changes nothing.
  void Assign(std::vector<KRN_BaseField*> fields);
  // Requires position <= GetCount().
  void Insert(size_t position, KRN_BaseField& field);
  // Files a listed field under the name that it has now. Nothing happens for a field that is not
  // listed under the old one.
  void Rename(KRN_BaseField& field, std::string_view oldName);
  // Nothing happens when the field is not listed.
  void Remove(const KRN_BaseField& field);
  void Clear();

 private:
  // Names that differ only in the case of ASCII letters are one.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  // A list as long as this is searched field by field.
  static constexpr size_t kScannedCount = 12;

  void AddName(KRN_BaseField& field);
  void RemoveName(const KRN_BaseField& field, std::string_view name);
  size_t GetPosition(const KRN_BaseField* field) const;

  std::vector<KRN_BaseField*> mFields;
  std::vector<KRN_BaseField*> mMethods;
  std::unordered_map<std::string, std::vector<KRN_BaseField*>, NameHash, NameEqual> mByName;
};

}  // namespace korrindel
