/*
 * Writes a database as SQL text: a header, then for each user table its CREATE TABLE statement and
 * one INSERT statement per record. DumpDataBase sets this order and closes with Finish, which
 * raises the first failure to read. All text passes through the shared buffer, which is flushed
 * between values and after statements once it is full. Column names and values are both taken from
 * the table's field list, so they match by position.
 */
#include "dump/dump_sql.h"

#include <algorithm>
#include <utility>

#include "engine/data_base.h"
#include "engine/link/object_ptr.h"
#include "fields/blob/blob_field.h"
#include "kernel/text/ascii.h"
#include "kernel/text/language.h"
#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

constexpr size_t kHeaderRuleLength = 50;

constexpr std::pair<KRN_FieldFlags, std::string_view> kFlagWords[] = {
    {KRN_FieldFlags::Unique, " UNIQUE"},
    {KRN_FieldFlags::Indexed, " INDEXED"},
    {KRN_FieldFlags::IndexByWords, " WORDS"},
    {KRN_FieldFlags::Compressed, " COMPRESSED"},
};

// Doubles each quote inside the text, so it's becomes 'it''s' with single quotes. An empty text
// becomes two quotes.
std::string Quote(std::string_view text, char quote) {
  std::string quoted(1, quote);
  for (const char c : text) {
    if (c == quote) quoted += quote;
    quoted += c;
  }
  quoted += quote;
  return quoted;
}

std::string AsIdentifier(std::string_view name) {
  // Bytes from 0x80 up count as plain, so names with UTF-8 letters stay bare. An empty name or one
  // such as Order Items is quoted.
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return KRN_IsAlnum(c) || c == '_' || static_cast<uint8_t>(c) >= 0x80;
  });
  return plain ? std::string(name) : Quote(name, '"');
}

// Each text starts with a blank because it is appended directly after ON DELETE.
std::string_view GetActionWords(ENG_DeletionControl control) {
  switch (control) {
    case ENG_DeletionControl::SetNull:
      return " SET NULL";
    case ENG_DeletionControl::Cascade:
      return " CASCADE";
    case ENG_DeletionControl::Restrict:
      return " RESTRICT";
  }
  return {};
}

// SQL has no word for an infinity or a NaN. A number too large for a double reads as an infinity,
// and a NaN, which no SQL number is, stands as the text that the field reads back, sign and all.
std::string AsSqlNumber(std::string_view text) {
  // The largest double is about 1.8e308, so 1e999 is out of range for it.
  if (text == "INF") return "1e999";
  if (text == "-INF") return "-1e999";
  if (text == "NAN" || text == "-NAN") return Quote(text, '\'');
  return std::string(text);
}

// Whether the value's text stands in quotes: what holds blanks, colons or slashes, or can be empty.
bool IsQuoted(KRN_FieldType type) {
  return KRN_HoldsText(type) || KRN_IsBinaryKind(type) || KRN_IsBlobKind(type) ||
         KRN_IsDateTimeKind(type);
}

// Whether the field can give a NULL though it is not Nullable: a BLOB kind without data, and a
// formula that gives none.
bool MayBeNull(const KRN_BaseField& field) {
  // DumpFieldDef writes NOT NULL for a field only when this is false; otherwise DumpValue could
  // put a NULL into a column declared without one.
  return field.IsNullable() || field.IsMethod() || KRN_IsBlobKind(field.GetType());
}

std::string MakeInsertHead(const ENG_BaseObject& table) {
  std::string head = "INSERT INTO " + AsIdentifier(table.GetName()) + " (";
  // Empty for the first column. Each exchange hands out the old separator and leaves the comma for
  // the next, so no comma is left at the end.
  std::string_view separator;
  for (const KRN_BaseField* field : table.GetFieldList()) {
    head.append(std::exchange(separator, ", ")).append(AsIdentifier(field->GetName()));
  }
  return head + ") VALUES (";
}

}  // namespace

void ENG_DumpSQL::DumpDataBase(ENG_DataBase& database) {
  WriteHeader();
  for (const auto& table : database.GetUserBaseObjects()) {
    DumpBaseObject(*table);
    DumpBaseObjectData(*table);
  }
  Finish();
}

void ENG_DumpSQL::WriteHeader() {
  Append("# Korrindel dump \n#", std::string(kHeaderRuleLength, '-'), "\n\n");
}

void ENG_DumpSQL::WriteComment(std::string_view subject, const ENG_BaseObject& table) {
  Append("#\n# ", subject, " '");
  // A line break in the name would end the comment and leave the rest of the name standing as SQL.
  for (const char c : table.GetName()) Append(c == '\r' || c == '\n' ? ' ' : c);
  Append("'\n#\n\n");
}

// ---- Structure

void ENG_DumpSQL::DumpBaseObject(const ENG_BaseObject& table) {
  WriteComment("Table structure for", table);
  Append("CREATE TABLE ", AsIdentifier(table.GetName()), " (");
  std::string_view separator;
  for (const KRN_BaseField* field : table.GetFieldList()) {
    Append(std::exchange(separator, ","), '\n');
    DumpFieldDef(*field);
  }
  Append("\n);\n\n");
  FlushWhenFull();
}

void ENG_DumpSQL::DumpFieldDef(const KRN_BaseField& field) {
  Append('\t', AsIdentifier(field.GetName()), ' ', KRN_GetTypeName(field.GetType()));
  DumpParameters(field);
  if (field.IsMethod()) Append(" METHOD(", field.GetMethodText().value_or(""), ')');
  if (!MayBeNull(field)) Append(" NOT NULL");
  for (const auto& [flag, word] : kFlagWords) {
    if (field.HasFlags(flag)) Append(word);
  }
}

void ENG_DumpSQL::DumpParameters(const KRN_BaseField& field) {
  const auto* pointer = dynamic_cast<const F_ObjectPTR*>(&field);
  const auto* blob = dynamic_cast<const BF_BLOB*>(&field);
  if (pointer && pointer->GetTarget()) {
    // A pointer with a target Customer and the Cascade action gives REFERENCES Customer ON DELETE
    // CASCADE.
    Append(" REFERENCES ", AsIdentifier(pointer->GetTarget()->GetName()), " ON DELETE",
           GetActionWords(pointer->GetDeletionControl()));
  } else if (blob || KRN_IsStringKind(field.GetType()) || KRN_IsBinaryKind(field.GetType())) {
    // A BLOB states its segment size here, other kinds their maximum length. A text column of
    // length 40 whose language is named English gives (40,'English'), and one that holds no text
    // gives just (40).
    Append('(', KRN_FormatUnsigned(blob ? blob->GetSegmentSize() : field.GetMaxLength()));
    DumpLanguage(field);
    Append(')');
  }
}

void ENG_DumpSQL::DumpLanguage(const KRN_BaseField& field) {
  if (KRN_HoldsText(field.GetType())) Append(",'", field.GetLanguage()->GetName(), '\'');
}

// ---- Data

void ENG_DumpSQL::DumpBaseObjectData(ENG_BaseObject& table) {
  WriteComment("Dumping data for table", table);
  const std::string head = MakeInsertHead(table);
  // A record that cannot be looked up throws out of here and past Finish. A damaged record that
  // can still be reached is written, with NULL for each value that cannot be read.
  ForEachRecord(table, BadRecord::EndsDump, [&] {
    Append(head);
    std::string_view separator;
    for (KRN_BaseField* field : table.GetFieldList()) {
      Append(std::exchange(separator, ", "));
      DumpValue(*field);
      // Flushing after each value, and not only after each record, keeps a record with many large
      // values from gathering whole in the buffer.
      FlushWhenFull();
    }
    Append(");\n");
    FlushWhenFull();
  });
  Append('\n');
}

void ENG_DumpSQL::DumpValue(KRN_BaseField& field) {
  std::optional<std::string> text;
  // After a failed read the text is still unset, so the value is written as NULL, like a real
  // null. The difference shows only in the failure that Finish raises.
  TryToRead(field, [&] { text = GetExactText(field); });
  const KRN_FieldType type = field.GetType();
  if (!text) {
    Append("NULL");
  } else if (IsQuoted(type)) {
    Append(Quote(*text, '\''));
  } else if (type == KRN_FieldType::Float || type == KRN_FieldType::Double) {
    Append(AsSqlNumber(*text));
  } else {
    Append(*text);
  }
}

}  // namespace korrindel
