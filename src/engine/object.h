#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace korrindel {

class KRN_BaseField;

// Which fields to count or list.
enum class ENG_FieldKind : uint8_t { All = 0, Stored = 1, Method = 2 };

bool ENG_IsOfKind(const KRN_BaseField& field, ENG_FieldKind kind);

// What the FROM list of a query can name: a base object, or an alias of one.
class ENG_Object {
 public:
  virtual ~ENG_Object() = default;

  virtual std::string_view GetName() const = 0;

  // These three know the user's fields, inherited ones first, but not RecID. Positions count from
  // 1; there is no field at any other.
  virtual uint16_t GetFieldCount(ENG_FieldKind kind = ENG_FieldKind::All) const = 0;
  virtual std::vector<KRN_BaseField*> GetFields(ENG_FieldKind kind = ENG_FieldKind::All) const = 0;
  // All of the user's fields, as GetFields lists them, but borrowed.
  virtual std::span<KRN_BaseField* const> GetFieldList() const = 0;
  virtual KRN_BaseField* GetField(uint16_t position) const = 0;
  // Ignores case, and also knows RecID. Null when there is none.
  virtual KRN_BaseField* FindField(std::string_view name) const = 0;
};

}  // namespace korrindel
