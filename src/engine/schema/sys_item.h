// The system table that holds the schema, as a tree of records:
//
//   ItemDescrPtr   the row of sysItemDescription that says what kind of record this is
//   Value          "0" for an item; for a property its value, as text
//   TextValue      the value of a property that may be long
//   ParentPtr      the item that the record lies under; 0 for the Database item
//
// The shape of the tree is mirrored in memory, so that finding a property takes no search of the
// table, and loading a schema takes a time proportional to its size.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base_object.h"
#include "kernel/database/schema.h"

namespace korrindel {

class BF_TablePTR;
class BF_TEXT;
class BF_VarChar;
class ENG_SysItemDescription;

// It is encrypted with the database's structure key. On a read-only database it changes nothing.
class ENG_SysItem final : public ENG_BaseObject, public KRN_Schema {
 public:
  // The table is not open yet.
  ENG_SysItem(ENG_DataBase& database, ENG_SysItemDescription& dictionary);

  ENG_SysItemDescription& GetDictionary() const { return mDictionary; }

  RecID AddItem(RecID parent, KRN_SchemaKind kind) override;
  bool DeleteItem(RecID item) override;
  // The records of that kind under the parent, in ascending order.
  std::vector<RecID> FindItems(RecID parent, KRN_SchemaKind kind);
  RecID FindProperty(RecID item, KRN_SchemaKind kind) override;

  // What a record holds; empty for record 0.
  std::string GetValue(RecID record);
  std::string GetTextValue(RecID record);
  std::string GetPropertyValue(RecID item, KRN_SchemaKind kind) override;
  std::string GetPropertyText(RecID item, KRN_SchemaKind kind) override;

  RecID SetProperty(RecID item, KRN_SchemaKind kind, std::string_view value) override;
  RecID SetTextProperty(RecID item, KRN_SchemaKind kind,
                        std::optional<std::string_view> text) override;

  KRN_SharedPtr<KRN_Encryption> GetEncryption() const override { return GetCiphers().encryption; }
  KRN_SharedPtr<KRN_Encryption> GetDecryption() const override { return GetCiphers().decryption; }
  void ChangeKeys(const KRN_SharedPtr<KRN_Encryption>& oldDecryption,
                  const KRN_SharedPtr<KRN_Encryption>& encryption,
                  const KRN_SharedPtr<KRN_Encryption>& decryption) override;

  void Flush() override { ENG_BaseObject::Flush(); }

 private:
  struct Child {
    RecID record;
    RecID kindRow;
  };
  // The records under each item, in ascending order.
  using Tree = std::unordered_map<RecID, std::vector<Child>>;

  Tree& GetTree();
  std::span<const Child> GetChildRecords(RecID parent);
  void ForgetSubtree(RecID parent, RecID item);
  template <class Assign>
  RecID AddChildRecord(RecID parent, KRN_SchemaKind kind, Assign assign);
  template <class Assign>
  RecID WriteProperty(RecID item, KRN_SchemaKind kind, Assign assign);

  ENG_SysItemDescription& mDictionary;
  BF_TablePTR* mItemDescrPtr;
  BF_VarChar* mValue;
  BF_TEXT* mTextValue;
  BF_TablePTR* mParentPtr;
  Tree mTree;
  std::optional<uint64_t> mTreeRevision;  // that of the table when the tree last agreed with it
};

}  // namespace korrindel
