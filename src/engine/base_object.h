// A base object is a table as the user sees it: a name, a list of fields and a current record.
//
// It may inherit from a parent. A record is then one row in each table of a chain, and each row
// names the one before it by its TablePtr:
//
//   Person     [own: RecID Name]
//   Employee   [copy of Person's: Name]  <-  [own: RecID TablePtr Salary]
//
// A copy lies over the same files as the ancestor's own table and mirrors its fields, but has a
// current record and current values of its own.
//
// On a read-only database, whatever would change a persistent base object does nothing and raises
// nothing. While its key is missing, whatever would read or change its values, or change its
// fields, raises WrongEncryptionKey.
//
// The bodies are in the files that the headings below name.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/field_list.h"
#include "engine/field_parameters.h"
#include "engine/object.h"
#include "fields/field_owner.h"
#include "index/sort/map_set.h"
#include "kernel/base/field_type.h"
#include "kernel/base/types.h"
#include "kernel/crypto/ciphers.h"

namespace korrindel {

class BF_TablePTR;
class ENG_BaseObject;
class ENG_DataBase;
class ENG_Link;
class ENG_ObjectTable;
class ENG_SearchSet;
class ENG_SysItem;
class KRN_BitSet;
class KRN_FileStream;
class KRN_Language;
class KRN_Set;
class KRN_Table;
enum class KRN_SchemaKind : int32_t;
struct SQL_Condition;

// How the records of a child go with those of its parent. The codes are stored. Once a base object
// has a child of type Whole or Part, every later child must be of that type.
enum class ENG_InheritanceType : uint8_t {
  None = 0,   // either side deletes only its own row
  Whole = 1,  // the rows are one record, and either side deletes them all
  Part = 2,   // the child's row goes with the parent's, but can also go alone
};

// What a base object is made from.
struct ENG_BaseObjectIdentity {
  std::string name;
  int32_t id = 0;  // negative for a temporary base object
  ENG_BaseObject* parent = nullptr;
  ENG_InheritanceType inheritanceType = ENG_InheritanceType::None;
  bool abstract = false;
  std::string ownKeyCheckText = {};  // empty when it follows its database
};

using ENG_FieldParameters = ENG_FieldParametersOf<ENG_BaseObject>;

class ENG_BaseObject : public ENG_Object, public KRN_FieldOwner {
 protected:
  // Keeps the constructor, which std::make_unique must reach, from everyone else.
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  using Key = KRN_SharedPtr<const KRN_EncryptionKey>;  // null or empty for none

  // ---- Life and identity (base_object.cpp)

  // A persistent base object, which the database owns. It is neither stored nor open yet; see
  // ENG_DataBase::CreateBaseObject. Without a name it is called "Object " and its identifier.
  static ENG_BaseObject& Create(ENG_DataBase& database, std::optional<std::string_view> name,
                                ENG_BaseObject* parent, ENG_InheritanceType type);
  // An open work table that is no part of the schema, and is writable even on a read-only database.
  // Its files go with it. After the database has closed, it is only fit to be destroyed.
  static std::unique_ptr<ENG_BaseObject> CreateTemporary(
      ENG_DataBase& database, std::optional<std::string_view> name = std::nullopt);

  // Makes the tables of the chain, but does not open them.
  ENG_BaseObject(Passkey key, ENG_DataBase& database, ENG_BaseObjectIdentity identity);
  ENG_BaseObject(const ENG_BaseObject&) = delete;
  ENG_BaseObject& operator=(const ENG_BaseObject&) = delete;
  ~ENG_BaseObject() override;

  // Raises what would make Drop refuse: AssertionFail for a system table and for a parent,
  // RelationIsNotEmpty while a binary link holds pairs, and WrongEncryptionKey.
  void CheckCanDrop();
  // Deletes the records, the files and the schema item, and then destroys a persistent base object.
  // ObjectPtr fields that point at it lose their target.
  void Drop();

  ENG_DataBase& GetDataBase() const { return mDataBase; }
  int32_t GetID() const final { return mID; }
  bool IsTemporary() const { return mID < 0; }
  bool IsSystem() const { return mID >= kSysItemID; }
  bool IsReadOnly() const;

  std::string_view GetName() const final { return mName; }
  // The name is kept as the schema keeps it (KRN_KeptPropertyText), and so it is compared. Raises
  // BaseObjectError when that is the name of another base object.
  void SetName(std::string_view name);

  // ---- The chain

  ENG_BaseObject* GetParent() const { return mParent; }
  std::span<ENG_BaseObject* const> GetChildren() const { return mChildren; }
  ENG_InheritanceType GetInheritanceType() const { return mInheritanceType; }
  // The type that its children must have; None while any will do.
  ENG_InheritanceType GetChildrenMode() const { return mChildrenMode; }
  // An abstract base object expects a child to extend each of its records.
  bool IsAbstract() const { return mAbstract; }
  void SetAbstract(bool abstract);

  // The own table, and the whole chain from the root down to it.
  ENG_ObjectTable& GetTable() const { return *mTables.back(); }
  std::span<const std::unique_ptr<ENG_ObjectTable>> GetTables() const { return mTables; }
  void ForEachTable(void (KRN_Table::*operation)(), bool includeOwn = true);
  // Opens the tables, creating the files that are missing.
  void OpenTables();
  void ReopenTables();

  // ---- Fields (base_object_fields.cpp)

  uint16_t GetFieldCount(ENG_FieldKind kind = ENG_FieldKind::All) const final;
  std::vector<KRN_BaseField*> GetFields(ENG_FieldKind kind = ENG_FieldKind::All) const final;
  std::span<KRN_BaseField* const> GetFieldList() const final { return mFields.GetFields(); }
  std::span<KRN_BaseField* const> GetMethodList() const final { return mFields.GetMethods(); }
  KRN_BaseField* GetField(uint16_t position) const final;
  // The name counts as far as a field keeps it.
  KRN_BaseField* FindField(std::string_view name) const final;
  // The field's position; 0 when it is not in the list.
  uint16_t GetFieldIndex(const KRN_BaseField& field) const;
  // Whether it is in the list and not inherited.
  bool IsOwnField(const KRN_BaseField& field) const;

  // Null when the name is in use, the type has no class or is that of a field that a table makes
  // itself (the record number, the pointer at a parent), or the database is read-only. Fields stand
  // in the order of their schema items, so the new one need not be the last. A failure adds
  // nothing.
  KRN_BaseField* CreateField(std::string_view name, KRN_FieldType type,
                             const ENG_FieldParameters& parameters = {});
  // The same for an unattached field that the caller has made and set up.
  KRN_BaseField* AddField(std::unique_ptr<KRN_BaseField> field);

  // These two destroy the field and its copies in the children, so nothing else may mirror it. They
  // leave a field alone that is not one of the own, and ChangeFieldType then returns null. Both end
  // with RecompileMethods, whose error therefore comes when the change has been made.
  //
  // `size` is as in ENG_FieldParameters, with 0 for a default. The same type changes nothing. A
  // BLOB or ObjectPtr field raises Internal, and a type without a class, or one that only a table
  // makes itself, AssertionNull.
  KRN_BaseField* ChangeFieldType(KRN_BaseField& field, KRN_FieldType type, uint32_t size = 0);
  void DeleteField(KRN_BaseField& field);
  // Raises what would make ChangeFieldType refuse.
  static void CheckCanChangeType(const KRN_BaseField& field, KRN_FieldType type, uint32_t size);

  // Compiles every formula again, the descendants' too, and then raises the first error.
  void RecompileMethods();
  void DropDependentMethodIndexes(const KRN_BaseField& field) final;

  void Reindex();
  void DefragmentIndexes();
  // Whether every field is sound. Only a verbose call writes to the report.
  bool Diagnose(std::string& report, bool verbose);

  // ---- Records (base_object_records.cpp)

  uint32_t GetRecordCount() const;
  std::unique_ptr<KRN_BitSet> GetAllRecords() const;
  RecID GetCurrentRecord() const;

  // A move loads the fields of the whole chain. One that finds no record returns false and stays.
  bool FirstRecord();
  bool LastRecord();
  bool PrevRecord();
  // A tolerant move blanks a field that cannot be read, instead of failing.
  bool NextRecord(bool tolerant = false);
  bool GoToRecord(RecID record);

  void SetBlank();
  // Shows the current record as it is stored, or blanks without one. For whoever has borrowed the
  // fields for values that must not go into that record with its next update.
  void DiscardEdits();
  // Stores the fields' current values as a new record, which becomes current. When a check refuses
  // them, as with FieldIsUnique, the values of the BLOB kinds are dropped. 0 when it is read-only.
  RecID AddRecord();
  // Adds `count` records, each with the values that `setValues` gives the fields for it (counting
  // from 0) after they are blanked, checked as AddRecord checks them. A table without indexes, sort
  // maps or a parent writes them as a batch, another one by one. Nothing when it is read-only.
  void AppendRecords(uint32_t count, const std::function<void(uint32_t)>& setValues);
  // The same with the values given a column at a time, for a base object that the engine fills
  // itself: see KRN_Table::AppendColumns, whose fields include the record number. No checks are
  // run. Returns false, having done nothing, for one with indexes, sort maps or a parent, or one
  // that is read-only.
  bool AppendColumns(uint32_t count,
                     const std::function<void(KRN_BaseField& field, RecID first)>& writeColumn);
  // Writes the changed fields of the current record, unless another thread has locked it.
  void UpdateRecord();

  // Deletes the current record with everything that its links and children take along. False, and
  // no change, when there is none or when any of that is restricted or locked. An abstract base
  // object raises CorruptedChain for a record that no child extends.
  bool DeleteRecord();
  // Whether DeleteRecord would delete it.
  bool CanDeleteRecord();
  // Deletes those members of the set that exist and are neither locked nor refused.
  void DeleteRecords(const KRN_Set& records);
  // Empties the own table, but not those of ancestors and children. Raises RelationIsNotEmpty,
  // before any change, when a link restricts that.
  void DeleteAllRecords();
  // Deletes the record's own row, and with inheritance type Whole those of the ancestors, asking
  // neither links, children nor locks. Nothing happens when there is no such record.
  void DeleteRows(RecID record);
  // Empties the own table, asking nobody.
  void DeleteAllRows();

  void Flush();

  // ---- Links (link/)

  // Every link with a branch on this base object. A link enters and leaves the list itself.
  std::span<ENG_Link* const> GetLinks() const { return mLinks; }
  void AttachLink(ENG_Link& link) { mLinks.push_back(&link); }
  void DetachLink(const ENG_Link& link) { std::erase(mLinks, &link); }

  // The name must match exactly. Null when there is none.
  ENG_Link* FindLink(std::string_view name) const;
  uint32_t CountLinksTo(const ENG_BaseObject& other) const;
  // The n-th link, counted from 1, that connects it with the other; null when there are fewer.
  ENG_Link* GetLinkTo(const ENG_BaseObject& other, uint32_t n) const;

  // ---- Searches and record sets (search/)

  // Null when no level finds anything.
  std::unique_ptr<KRN_BitSet> Search(const ENG_SearchSet& search);
  std::unique_ptr<KRN_BitSet> FindByCondition(const SQL_Condition& condition);

  // Sorts the members that are record numbers in use, each once; ties end in ascending order. See
  // KRN_SortByRanks. Nothing for an empty set or order, and when the first key gives no ranks.
  std::optional<KRN_SortResult> SortRecords(const KRN_Set& records, const ENG_SortOrder& order,
                                            uint16_t groupKeyCount = 0);
  // The ranks of this base object's records, and of record 0, by RecID, an own or inherited field,
  // or a mirror of one. Empty for any other field, and for one that is indexed by words.
  KRN_RankLookup GetSortMapFor(KRN_BaseField& field);

  // `table` is one of the chain, or another over the same records; else these raise AssertionFail.
  // The first replaces rows of that table by the records that they are part of. The second gives
  // the row that is part of a record; 0 when either does not exist.
  void MapToDescendantTable(KRN_ArraySet& rows, const KRN_Table& table) const;
  RecID MapToAncestorRow(RecID record, const KRN_Table& table) const;
  // The record of this child that extends one of its parent; 0 when there is none.
  RecID FindChildRow(RecID parentRecord) const;
  // Makes the record current that extends the parent's current one, if there is one.
  bool GoToChildRow();

  // ---- Schema (base_object_schema.cpp)

  // Its item in the schema; 0 while it has none.
  RecID GetSchemaID() const final { return mSchemaID; }
  // Writes the item, adding it when there is none, and those of the own fields. Returns the item,
  // or 0 for a temporary base object. The caller flushes the schema.
  RecID StoreSchema();
  // Makes and opens the base object of an item, whose parent the caller has loaded. Raises
  // CantReadDomain when it or one of its fields cannot be built.
  static ENG_BaseObject& Load(ENG_SysItem& schema, RecID item, ENG_BaseObject* parent);

  // The base object with its own fields and all its descendants, in the stream of old formats
  // (old_formats/structure_stream.cpp).
  static ENG_BaseObject& Read(ENG_DataBase& database, KRN_FileStream& stream) {
    return ReadNested(database, stream, 0);
  }
  void WriteStructure(KRN_FileStream& stream) const;

  // ---- Encryption (base_object_keys.cpp). A base object follows its database, unless it has a key
  // of its own. Inherited fields stay under the key of their ancestor.

  const KRN_Ciphers& GetCiphers() const final { return mCiphers; }
  bool IsEncrypted() const final { return mCiphers || mLocked; }
  std::string GetKeyCheckText() const final;
  bool HasOwnKey() const { return !mOwnKeyCheckText.empty(); }
  // Whether it is encrypted under a key that has not been given.
  bool IsLocked() const { return mLocked; }
  // These raise WrongEncryptionKey: the first when it is locked, the second also when a field is.
  void RequireKey() const;
  void RequireKeys() const;

  // Gives the key of an encrypted base object. Raises DatabaseIsNotOpened or WrongEncryptionKey.
  void SetEncryption(const Key& key);
  // Encrypts it under a key of its own, changes that key, or decrypts it. The old key counts only
  // when it is encrypted, and must have been given. Raises WrongEncryptionKey before any change,
  // also for decrypting a base object of an encrypted database; SystemAccessDenied when read-only.
  void ChangeEncryption(const Key& oldKey, const Key& newKey);

 protected:
  static constexpr int32_t kSysItemDescriptionID = 0x7FFFFFFF;
  static constexpr int32_t kSysItemID = 0x7FFFFFFE;

  // Appends an ObjectPtr field whose link is known without being stored.
  BF_TablePTR& AddSystemPointer(std::string_view name, ENG_BaseObject& target,
                                ENG_DeletionControl control);

  // Uses the ciphers from now on, without rewriting anything.
  void SetKeyObject(const KRN_Ciphers& ciphers);
  // Rewrites the own fields for other ciphers, and stores the key's properties. A failure takes the
  // fields back to the old ones.
  void ChangeKeys(const KRN_Ciphers& ciphers, std::string ownKeyCheckText = {});

 private:
  friend class ENG_DataBase;
  friend class ENG_ObjectTable;

  static ENG_BaseObject& MakePersistent(ENG_DataBase& database, ENG_BaseObjectIdentity identity);
  // The same for an identity that was read from a file.
  static ENG_BaseObject& MakeStored(ENG_DataBase& database, ENG_BaseObjectIdentity identity);
  void CheckChildType(ENG_InheritanceType type) const;
  // One table, whose fields need no index kept.
  bool IsPlain() const;
  void AddChild(ENG_BaseObject& child);
  void RemoveChild(const ENG_BaseObject& child);
  void CloneParentTables();
  void CreateTable();
  void DestroyTables();
  void DeleteFiles();
  // Itself and its descendants, every parent before its children.
  std::vector<ENG_BaseObject*> GetFamily();
  // The descendants' copies of the own table, in the same order.
  std::vector<ENG_ObjectTable*> GetTableCopies();

  // Called by the tables of the chain: the first lists all fields again, the second a field that
  // the table has just added at that position, and the third one that it has just removed.
  void ListFields();
  void ListField(const ENG_ObjectTable& table, uint16_t position, KRN_BaseField& field);
  void UnlistField(const KRN_BaseField& field) { mFields.Remove(field); }
  void OnFieldRenamed(KRN_BaseField& field, std::string_view oldName) final;
  bool CanChangeFields() const;
  KRN_BaseField& InstallField(std::unique_ptr<KRN_BaseField> field);
  // Of the formulas that descendants have added and that read the column. No table keeps those up
  // when the column changes.
  void DropIndexesOfDescendantsOver(const KRN_BaseField& column);
  void PropagateFieldToChildren(KRN_BaseField& field);
  // Deletes the files and the schema item of an own field, and destroys it with its copies.
  void RemoveFieldFromChain(KRN_BaseField& field);
  // Stores, or takes back, the mark of a drop of the field that has begun: its item without name.
  void StoreDropUnderWay(const KRN_BaseField& field, bool underWay);
  // Stores the field's item without the property of that kind, when it has one: without its name,
  // a drop under way; without its type, which the open after a crash reads as an addition cut
  // short before the item had it.
  void StoreWithout(const KRN_BaseField& field, KRN_SchemaKind kind);
  // Ends, while the fields load, the drop of a field whose item has no name.
  void FinishDrop(KRN_BaseField& field);
  // Deletes the schema item of a field that has left the tables, and then its index and files.
  void DiscardColumn(KRN_BaseField& field);

  // Applies the links' controls for the deletion of every record, or raises RelationIsNotEmpty and
  // changes nothing. When the base object is being dropped, pointers at it do not restrict.
  void ApplyDeletionToAll(bool dropping);
  // Raises RelationIsNotEmpty when a binary link holds pairs.
  void CheckLinksCanDrop();
  // Takes the target from the ObjectPtr fields of other base objects, deletes the Link items of the
  // own ones, and drops the binary links.
  void DropLinks();

  ENG_SysItem& GetSchema() const;
  void LoadFields(ENG_SysItem& schema);
  static ENG_BaseObject& ReadNested(ENG_DataBase& database, KRN_FileStream& stream, uint32_t depth);
  std::string_view GetParentName() const { return mParent ? mParent->GetName() : ""; }
  void StoreName();

  // Unless it has its key: takes the database's if that is the one, and else becomes locked.
  void InheritDatabaseKeys();
  void OnFieldUnlocked(KRN_BaseField& field) final;
  void StoreKeyProperties();

  ENG_DataBase& mDataBase;
  std::vector<std::unique_ptr<ENG_ObjectTable>> mTables;
  ENG_FieldList mFields;
  std::vector<ENG_Link*> mLinks;
  std::vector<ENG_BaseObject*> mChildren;
  ENG_BaseObject* mParent;
  std::string mName;
  KRN_Ciphers mCiphers;
  std::string mOwnKeyCheckText;  // empty while it follows its database
  const int32_t mID;
  RecID mSchemaID = kNoRecord;
  const ENG_InheritanceType mInheritanceType;
  ENG_InheritanceType mChildrenMode = ENG_InheritanceType::None;
  bool mAbstract;
  bool mLocked = false;
};

// The base object whose records the field shows: for a child's copy, the child. Raises
// AssertionNull for a field that is attached to none.
ENG_BaseObject& ENG_GetBaseObjectOf(const KRN_BaseField& field);

}  // namespace korrindel
