// The table of the object interface: a name and a list of typed fields, RecID first. While it is
// bound, it passes the work on records to the engine's base object.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/field/field_factory.h"
#include "api/host_link.h"
#include "api/search_tree.h"
#include "engine/field_parameters.h"
#include "engine/object.h"

namespace korrindel {

class APX_BaseObject;
class APX_DataBase;
class ENG_BaseObject;

using APX_FieldParameters = ENG_FieldParametersOf<APX_BaseObject>;

class APX_BaseObject final {
 public:
  using Key = APX_Field::Key;
  using MethodText = std::optional<std::string_view>;

  static constexpr size_t kMaxDeclaredNameLength = 255;

  // ---- Life and identity

  // See APX_DataBase::NewBaseObject. It becomes the current base object.
  APX_BaseObject(APX_DataBase& database, std::string_view name);
  APX_BaseObject(const APX_BaseObject&) = delete;
  APX_BaseObject& operator=(const APX_BaseObject&) = delete;
  ~APX_BaseObject();

  APX_HostLink<APX_BaseObject>& GetHostLink() { return mHostLink; }
  APX_DataBase& GetDataBase() const { return mDataBase; }
  // Null while it is unbound.
  ENG_BaseObject* GetEngineTable() const { return mTable; }
  bool IsBound() const { return mTable != nullptr; }

  const std::string& GetName() const { return mName; }
  void SetName(std::string_view name);

  // ---- Fields (base_object_fields.cpp)

  // Of the stored table, without RecID.
  uint16_t GetFieldCount(ENG_FieldKind kind = ENG_FieldKind::All) const;
  // The list without RecID, unbound fields included. Positions count from 1 in it; 0 is none.
  std::span<const std::unique_ptr<APX_Field>> GetUserFields() const;
  APX_Field* GetField(uint32_t position) const;
  uint32_t GetFieldIndex(const APX_Field* field) const;
  // These two also know RecID. Names ignore case, and count as far as they are kept
  // (KRN_KeptPropertyText). Null when there is none.
  APX_Field* FindField(std::string_view name) const;
  APX_Field* FindWrapper(const KRN_BaseField& field) const;

  // Appends an unbound field, for the next Create to make or the next Open to bind. The arguments
  // are those of its constructor. A pointer's target must pass APX_DataBase::RequireBaseObject.
  template <class Field, class... Arguments>
  Field& Declare(std::string_view name, Arguments&&... arguments) {
    return static_cast<Field&>(
        AdoptField(std::make_unique<Field>(name, std::forward<Arguments>(arguments)...)));
  }
  // The same with the defaults of APX_CreateFieldOfType; null for a type without a class.
  APX_Field* NewField(std::string_view name, KRN_FieldType type);
  // Takes a declaration back, and destroys its field. Leaves a bound field, and RecID.
  void DiscardField(APX_Field& field);

  // Makes a stored field at once, and this the current base object. Null when the name is in use,
  // the type has no class or the database is read-only.
  APX_Field* CreateField(std::string_view name, KRN_FieldType type,
                         const APX_FieldParameters& parameters = {});

  APX_Boolean* CreateBooleanField(std::string_view name, MethodText method = {});
  APX_Byte* CreateByteField(std::string_view name, MethodText method = {});
  APX_Short* CreateShortField(std::string_view name, MethodText method = {});
  APX_UShort* CreateUShortField(std::string_view name, MethodText method = {});
  APX_Medium* CreateMediumField(std::string_view name, MethodText method = {});
  APX_UMedium* CreateUMediumField(std::string_view name, MethodText method = {});
  APX_Long* CreateLongField(std::string_view name, MethodText method = {});
  APX_ULong* CreateULongField(std::string_view name, MethodText method = {});
  APX_LLong* CreateLLongField(std::string_view name, MethodText method = {});
  APX_ULLong* CreateULLongField(std::string_view name, MethodText method = {});
  APX_Float* CreateFloatField(std::string_view name, MethodText method = {});
  APX_Double* CreateDoubleField(std::string_view name, MethodText method = {});
  APX_Date* CreateDateField(std::string_view name, MethodText method = {});
  APX_Time* CreateTimeField(std::string_view name, MethodText method = {});
  APX_DateTime* CreateDateTimeField(std::string_view name, MethodText method = {});
  APX_String* CreateStringField(std::string_view name, uint16_t maxLength,
                                std::string_view language = {}, MethodText method = {});
  APX_VarChar* CreateVarCharField(std::string_view name, uint16_t maxLength,
                                  std::string_view language = {}, MethodText method = {});
  APX_FixedBinary* CreateFixedBinaryField(std::string_view name, uint16_t maxLength,
                                          MethodText method = {});
  APX_VarBinary* CreateVarBinaryField(std::string_view name, uint16_t maxLength,
                                      MethodText method = {});
  APX_BLOB* CreateBLOBField(std::string_view name, uint32_t segmentSize);
  APX_Text* CreateTextField(std::string_view name, uint32_t segmentSize,
                            std::string_view language = {}, MethodText method = {});
  APX_Picture* CreatePictureField(std::string_view name, uint32_t segmentSize);
  APX_ObjectPtr* CreateObjectPtrField(std::string_view name, APX_BaseObject* target,
                                      ENG_DeletionControl control = ENG_DeletionControl::SetNull);

  // Whether it is a bound user field of this table of the database, and not inherited.
  bool IsOwnField(const APX_Field& field) const;
  // These two raise WrongFieldRef for any other field, and do nothing on a read-only database. They
  // destroy the cursors over the table, and the field. A formula that the change breaks raises its
  // error afterwards. See ENG_BaseObject::ChangeFieldType; the new field takes the old one's place.
  void DeleteField(APX_Field* field);
  APX_Field* ChangeType(APX_Field* field, KRN_FieldType type, uint32_t size = 0);

  // ---- Records, as in ENG_BaseObject and KRN_Table

  uint32_t GetRecordCount() const;
  // The highest record number in use.
  uint32_t GetPhysicalRecordCount() const;
  bool RecordExists(RecID record) const;

  RecID GetRecID() const;
  bool GoToRecID(RecID record);
  bool FirstRecord();
  bool LastRecord();
  bool NextRecord();
  bool PrevRecord();

  void SetBlank();
  // These raise WrongFieldType for a pointer at a record that its target does not have, which a
  // record added later would otherwise take.
  RecID AddRecord();
  void UpdateRecord();
  bool DeleteRecord();
  void DeleteRecords(const KRN_Set& records);
  void DeleteAllRecords();
  void Flush();

  bool LockRecord(RecID record);
  void UnlockRecord(RecID record);
  uint32_t GetRecordLockOwner(RecID record) const;

  // ---- Searches and sorts. A field that is not bound raises WrongFieldRef.

  std::unique_ptr<KRN_BitSet> SelectAllRecords() const;
  std::unique_ptr<KRN_BitSet> MakeEmptySet() const;
  // May be null when nothing is found.
  std::unique_ptr<KRN_BitSet> Search(const APX_SearchTree& tree);
  // Nulls sort lowest. Null without records or keys, and when the first key is indexed by words.
  std::unique_ptr<KRN_ArraySet> SortByField(std::unique_ptr<KRN_Set> records, APX_Field& field,
                                            bool ascending = true);
  std::unique_ptr<KRN_ArraySet> SortByFields(std::unique_ptr<KRN_Set> records,
                                             std::span<const APX_SortKey> keys);

  // ---- Encryption, as in ENG_BaseObject

  bool IsEncrypted() const;
  void SetEncryption(const Key& key);
  void ChangeEncryption(const Key& oldKey, const Key& newKey);

 private:
  friend class APX_Cursor;
  friend class APX_DataBase;
  class FieldChange;

  APX_Field& AdoptField(std::unique_ptr<APX_Field> field);
  template <class Field>
  Field* CreateTypedField(std::string_view name, const APX_FieldParameters& parameters);
  std::unique_ptr<APX_Field> ReplaceWrapper(const APX_Field& old, KRN_BaseField& field);
  // False when the table is not to be changed.
  bool CheckFieldChange(const APX_Field* field) const;

  // ---- Binding (base_object_binding.cpp)

  // Makes the stored table of the declaration, and binds to it.
  void CreateEngineBaseObject();
  std::vector<std::unique_ptr<KRN_BaseField>> CreateEngineFields();
  // Of the fields, these two bind only RecID. The second also takes the stored name, uncut.
  void Bind(ENG_BaseObject& table);
  void Wrap(ENG_BaseObject& table);
  void BindFields();
  void Unbind();
  // Gives a wrapper to every stored field that has none.
  void WrapEngineFields();
  // `position` is the field's in the stored table.
  APX_Field& WrapField(KRN_BaseField& field, uint16_t position);
  std::unique_ptr<APX_Field> MakeFieldWrapper(KRN_BaseField& field);

  APX_DataBase& mDataBase;
  ENG_BaseObject* mTable = nullptr;
  std::vector<std::unique_ptr<APX_Field>> mFields;
  std::string mName;
  APX_HostLink<APX_BaseObject> mHostLink;
};

}  // namespace korrindel
