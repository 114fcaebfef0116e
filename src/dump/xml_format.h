// What the writer and the loader of XML dumps agree on. docs/dumps.md describes the document.
//
// The document is declared as ISO-8859-1, so a byte of the database is a character of the document.
// XML cannot hold most control characters, though, and a parser changes line ends and the blanks of
// some attributes. Such a byte b is written as the character 256 + b. The loader needs no rule for
// that: KRN_DecodeUTF8 keeps the low eight bits of each character.

#pragma once

#include <string>
#include <string_view>

#include "fields/field_flags.h"
#include "kernel/text/date_time.h"

namespace korrindel {

// The name of the value that holds a record's own number.
inline constexpr std::string_view kDumpRecIDName = "RecID";

struct ENG_DumpFlagElement {
  std::string_view name;
  KRN_FieldFlags flag;
};

// In the order in which they are written.
inline constexpr ENG_DumpFlagElement kDumpFlagElements[] = {
    {"Indexed", KRN_FieldFlags::Indexed},       {"Unique", KRN_FieldFlags::Unique},
    {"Nullable", KRN_FieldFlags::Nullable},     {"IndexByWords", KRN_FieldFlags::IndexByWords},
    {"Compressed", KRN_FieldFlags::Compressed},
};

// The XML declaration and the type definition of a whole database, and of one table.
std::string ENG_MakeDataBaseProlog();
std::string ENG_MakeBaseObjectProlog();

// Append bytes so that a parser gives them back: as an element's text, and between double quotes.
void ENG_AppendXMLText(std::string& out, std::string_view bytes);
void ENG_AppendXMLAttribute(std::string& out, std::string_view bytes);

// The format of the dates and times in the dump of a database that has this one. It differs only
// where a value would not read back equal.
KRN_DateTimeFormat ENG_GetDumpDateTimeFormat(const KRN_DateTimeFormat& format);

}  // namespace korrindel
