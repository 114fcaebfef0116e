// The field of the object interface, and the base of the 23 typed classes.
//
// It holds no value: that lies in the kernel field to which it is bound. What it holds are pending
// settings, which a new database is made from and which answer while it is unbound. Opening binds
// by name alone, so the stored settings win, and even the stored type may not be the declared one.
// A scalar class then converts the values. Any other raises WrongFieldType for what the stored type
// cannot do.

#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/host_link.h"
#include "fields/base_field.h"
#include "kernel/base/ownership.h"

namespace korrindel {

class APX_BaseObject;
class KRN_ApplyFormula;
class KRN_ConstFormula;
class KRN_Formula;
class KRN_FormulaRecords;
class KRN_Set;
class KRN_UseFormula;

class APX_Field {
 public:
  using Key = KRN_SharedPtr<const KRN_EncryptionKey>;  // null or empty for none

  static constexpr size_t kMaxDeclaredNameLength = 32;

  APX_Field(const APX_Field&) = delete;
  APX_Field& operator=(const APX_Field&) = delete;
  virtual ~APX_Field();

  // ---- Identity

  // The type of its class.
  KRN_FieldType GetType() const { return mType; }
  // This field as a typed class; null when it is not of that class or one derived from it.
  template <class Field>
  Field* As() {
    return Field::Covers(mType) ? static_cast<Field*>(this) : nullptr;
  }
  static constexpr bool Covers(KRN_FieldType /*type*/) { return true; }

  APX_HostLink<APX_Field>& GetHostLink() { return mHostLink; }
  // The table that lists it, or that a cursor's column comes from. Null until a table declares it.
  APX_BaseObject* GetOwner() const { return mOwner; }
  // For a cursor's column, the table's field that it shows; else this field.
  const APX_Field& GetOriginal() const;
  // Null while it is unbound.
  KRN_BaseField* GetKernelField() const { return mKernel; }
  bool IsBound() const { return mKernel != nullptr; }

  // ---- Settings. A bound field also stores them.

  const std::string& GetName() const { return mKernel ? mKernel->GetName() : mName; }
  void SetName(std::string_view name);

  // Whether all bits of the mask are set.
  bool HasFlags(KRN_FieldFlags mask) const;
  void SetFlags(KRN_FieldFlags mask);
  void ClearFlags(KRN_FieldFlags mask);

  // A pending formula does not set the Method flag. A field that stores values ignores a formula.
  const std::optional<std::string>& GetMethod() const;
  void SetMethod(std::string_view text);

  bool IsEncrypted() const;
  void SetEncryption(const Key& key);
  void ChangeEncryption(const Key& oldKey, const Key& newKey);

  // ---- The current value, as in KRN_BaseField

  RecID GetRecID() const { return mKernel ? mKernel->GetCurrentRecord() : kNoRecord; }
  // The bytes of one value in its slot. The binary and BLOB classes have an operation of this name
  // that gives the length of the data.
  uint32_t GetDataSize() const { return mKernel ? mKernel->GetValueSize() : 0; }
  const uint8_t* GetValuePtr() const { return mKernel ? mKernel->GetValueBytes().data() : nullptr; }

  bool IsNull();
  // True blanks the value. False keeps it, and cannot give data to a BLOB kind that has none.
  void SetIsNull(bool null);
  void SetBlank();

  std::optional<std::string> GetValueAsString(uint32_t maxLength = kUnlimitedLength);
  // Returns the position of the terminator.
  char* GetString(std::span<char> buffer);
  void SetString(std::string_view text);

  // ---- Searches, as in KRN_BaseField

  std::unique_ptr<KRN_BitSet> FindValue(KRN_Key key = nullptr);
  std::unique_ptr<KRN_BitSet> FindRange(const KRN_KeyBounds& bounds);
  std::unique_ptr<KRN_ArraySet> FindRangeSorted(const KRN_KeyBounds& bounds);
  uint32_t CountValue();
  std::unique_ptr<KRN_BitSet> FindNulls();
  std::unique_ptr<KRN_BitSet> FindNotNulls();

  // ---- Tasks over a set of records, for the caller to run

  std::unique_ptr<KRN_ApplyFormula> ApplyFormula(std::unique_ptr<KRN_Formula> formula,
                                                 KRN_FormulaRecords records,
                                                 std::string_view caption);
  std::unique_ptr<KRN_UseFormula> UseFormula(std::unique_ptr<KRN_ConstFormula> formula,
                                             KRN_FormulaRecords records, std::string_view caption);

 protected:
  // Cuts the name to kMaxDeclaredNameLength.
  APX_Field(std::string_view name, KRN_FieldType type, KRN_FieldFlags flags)
      : mType(type), mFlags(flags), mName(name.substr(0, kMaxDeclaredNameLength)) {}

  // Gives the class's pending settings to a new kernel field of its type, without storing them; and
  // takes them from a stored one.
  virtual void ApplySettings(KRN_BaseField& /*field*/) const {}
  virtual void CopySettings(const KRN_BaseField& /*field*/) {}

  // The kernel field as that of a typed class; null while unbound. Raises WrongFieldType when the
  // class does not cover the stored type.
  template <class Field>
  typename Field::Kernel* GetKernelOf() const {
    if (mKernel && !Field::Covers(mKernel->GetType())) ThrowWrongType();
    return static_cast<typename Field::Kernel*>(mKernel);
  }

 private:
  friend class APX_BaseObject;
  friend KRN_Placed<APX_Field> APX_CreateColumn(APX_BaseObject& owner, KRN_BaseField& column,
                                                std::pmr::memory_resource& memory);

  [[noreturn]] static void ThrowWrongType();
  // An unattached kernel field with all pending settings.
  std::unique_ptr<KRN_BaseField> MakeKernelField() const;
  // Binds to a stored field, and makes all its settings the pending ones.
  void Wrap(KRN_BaseField& field);
  // The same for a cursor's column, which stays bound to its field until it is destroyed. So it
  // never answers with a setting that it would keep for being unbound (the name, flags, formula or
  // those of its class), and takes none.
  void WrapColumn(APX_BaseObject& owner, KRN_BaseField& column) {
    mOwner = &owner;
    mKernel = &column;
  }

  KRN_BaseField* mKernel = nullptr;
  const KRN_FieldType mType;
  KRN_FieldFlags mFlags;
  APX_BaseObject* mOwner = nullptr;
  std::string mName;
  std::optional<std::string> mMethodText;
  APX_HostLink<APX_Field> mHostLink;
};

}  // namespace korrindel
