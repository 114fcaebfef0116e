// What the layers below the object layer know of the stored schema.
//
// The schema is a tree of records. An item stands for the database, a base object, a field or a
// link; each of its properties is a record under it that holds a text. Both are addressed by the
// record of their parent and by their kind.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/base/ownership.h"
#include "kernel/base/types.h"
#include "kernel/text/ascii.h"
#include "kernel/text/number_text.h"

namespace korrindel {

class KRN_Encryption;

// The kinds that the engine reads and writes. The schema's dictionary holds more.
enum class KRN_SchemaKind : int32_t {
  // Items.
  DataBase = -1,
  BaseObject = -2,
  Field = -3,
  Link = -4,
  LinkBranch = -5,

  // Properties of the database.
  DateFormat = -100,
  DateSep = -101,
  TimeSep = -102,
  Encrypted = -106,
  StructureEncrypted = -107,
  TimeOut = -108,
  BaseObjectLastID = -110,
  FieldLastID = -111,
  EncryptedExample = -112,

  // Properties of a base object.
  BaseObjectName = -200,
  BaseObjectEncrypted = -201,
  BaseObjectID = -202,
  BaseObjectParent = -203,
  BaseObjectInheritanceType = -204,
  BaseObjectAbstract = -205,
  BaseObjectEncryptedExample = -206,

  // Properties of a field.
  FieldName = -301,
  FieldEncrypted = -302,
  FieldType = -303,
  FieldIndexed = -305,
  FieldUnique = -306,
  FieldNullable = -307,
  FieldByWords = -308,
  FieldCompressed = -309,
  FieldMethod = -310,
  FieldMaxLength = -320,
  FieldLanguage = -321,
  FieldSegment = -322,
  FieldCompression = -323,
  FieldMethodText = -325,
  FieldEncryptedExample = -332,

  // Properties of a link and of its branches.
  LinkName = -400,
  LinkType = -401,
  LinkTarget = -402,
  LinkDeletionControl = -403,
  BranchName = -500,
  BranchRelType = -501,
  BranchDeletionControl = -502,
};

// The longest value text that a property keeps.
inline constexpr uint16_t kMaxPropertyLength = 504;

// What a property keeps of a value text: the bytes before the first zero byte, and of those at most
// kMaxPropertyLength. Tables and fields hold their names in this form, so that a name reads back
// from the schema as it was held.
constexpr std::string_view KRN_KeptPropertyText(std::string_view text) {
  return UpToTerminator(text.substr(0, kMaxPropertyLength));
}

// Whether the two are one name once they are kept, without regard to case.
inline bool KRN_IsSameKeptName(std::string_view a, std::string_view b) {
  return KRN_EqualsNoCase(KRN_KeptPropertyText(a), KRN_KeptPropertyText(b));
}

// The name followed by the number, with as much of what is kept of the name as leaves the number
// room: a name made free by a number stays free when it is kept.
inline std::string KRN_NumberedName(std::string_view name, uint32_t number) {
  const std::string digits = std::to_string(number);
  return std::string(KRN_KeptPropertyText(name).substr(0, kMaxPropertyLength - digits.size()))
      .append(digits);
}

// The table of schema items. The object layer implements it and attaches it to the database.
class KRN_Schema {
 public:
  virtual ~KRN_Schema() = default;

  // Returns the record of a new item.
  virtual RecID AddItem(RecID parent, KRN_SchemaKind kind) = 0;
  // Deletes the item with everything under it. False when there is no such record.
  virtual bool DeleteItem(RecID item) = 0;

  // The first record of that kind under the item; 0 when there is none.
  virtual RecID FindProperty(RecID item, KRN_SchemaKind kind) = 0;

  // A property's value and its long text. Both are empty when there is no such property.
  virtual std::string GetPropertyValue(RecID item, KRN_SchemaKind kind) = 0;
  virtual std::string GetPropertyText(RecID item, KRN_SchemaKind kind) = 0;

  // These add the property or replace what it holds, and return its record. SetProperty does
  // nothing for item 0. SetTextProperty without a text empties the long text.
  virtual RecID SetProperty(RecID item, KRN_SchemaKind kind, std::string_view value) = 0;
  virtual RecID SetTextProperty(RecID item, KRN_SchemaKind kind,
                                std::optional<std::string_view> text) = 0;

  // Numbers and booleans are decimal texts. A missing property reads as 0.
  int32_t GetIntProperty(RecID item, KRN_SchemaKind kind) {
    return KRN_ScanLong(GetPropertyValue(item, kind)).value;
  }
  // Only the low eight bits of the number count.
  bool GetBoolProperty(RecID item, KRN_SchemaKind kind) {
    return (GetIntProperty(item, kind) & 0xFF) != 0;
  }
  RecID SetIntProperty(RecID item, KRN_SchemaKind kind, int32_t value) {
    return SetProperty(item, kind, KRN_FormatSigned(value));
  }

  // The ciphers of the table's own files; null when they are stored in the clear.
  virtual KRN_SharedPtr<KRN_Encryption> GetEncryption() const = 0;
  virtual KRN_SharedPtr<KRN_Encryption> GetDecryption() const = 0;
  // Rewrites those files for other ciphers.
  virtual void ChangeKeys(const KRN_SharedPtr<KRN_Encryption>& oldDecryption,
                          const KRN_SharedPtr<KRN_Encryption>& encryption,
                          const KRN_SharedPtr<KRN_Encryption>& decryption) = 0;

  // Writes the table's changes to the disk.
  virtual void Flush() = 0;
};

}  // namespace korrindel
