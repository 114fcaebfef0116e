/*
 * Builds the fixed head of an XML dump and turns database bytes into text that a parser gives back
 * unchanged. Text and attributes share one rule for each byte, and attributes add their own for
 * quotes, tabs, line feeds and blanks. It also derives the date and time format of the dump, which
 * the loader computes again when it reads values.
 */
#include "dump/xml_format.h"

#include "kernel/text/ascii.h"
#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n\n";

// The type definition is part of the format, although the document does not follow it.
constexpr std::string_view kDataBaseRoot =
    "<!DOCTYPE Database [\n"
    "<!ELEMENT Database (DatabaseDesc, DatabaseData) >\n"
    "<!ATTLIST Database\n"
    "\tName\tID\t#REQUIRED\n"
    ">\n"
    "<!ELEMENT DatabaseDesc (DateFormat, DateSeparator, TimeSeparator, BaseObjectCount, "
    "BaseObjectDesc*) >\n"
    "<!ELEMENT DatabaseData (BaseObjectData*) >\n";

constexpr std::string_view kBaseObjectRoot =
    "<!DOCTYPE BaseObject [\n"
    "<!ELEMENT BaseObject (BaseObjectDesc, BaseObjectData) >\n";

// Shared by both prologs. Its last line closes the DOCTYPE that the root part opens, so it must be
// appended last.
constexpr std::string_view kInnerElements =
    "<!ELEMENT BaseObjectDesc (FieldCount, FieldDesc*) >\n"
    "<!ATTLIST BaseObjectDesc\n"
    "\tName\tID\t#REQUIRED\n"
    ">\n"
    "<!ELEMENT FieldDesc (Type, Indexed, Unique, Nullable, IndexByWords, Compressed, Target?, "
    "DeletionControl?, MaxLength?, Language?, SegmentSize?, Method?) >\n"
    "<!ATTLIST FieldDesc\n"
    "\tName\tID\t#REQUIRED\n"
    ">\n"
    "<!ELEMENT Name (#PCDATA)>\n"
    "<!ELEMENT DateFormat (#PCDATA)>\n"
    "<!ELEMENT DateSeparator (#PCDATA)>\n"
    "<!ELEMENT TimeSeparator (#PCDATA)>\n"
    "<!ELEMENT BaseObjectCount (#PCDATA)>\n"
    "<!ELEMENT FieldCount (#PCDATA)>\n"
    "<!ELEMENT Type (#PCDATA)>\n"
    "<!ELEMENT Indexed (#PCDATA)>\n"
    "<!ELEMENT Unique (#PCDATA)>\n"
    "<!ELEMENT Nullable (#PCDATA)>\n"
    "<!ELEMENT IndexByWords (#PCDATA)>\n"
    "<!ELEMENT Compressed (#PCDATA)>\n"
    "<!ELEMENT Target (#PCDATA)>\n"
    "<!ELEMENT DeletionControl (#PCDATA)>\n"
    "<!ELEMENT MaxLength (#PCDATA)>\n"
    "<!ELEMENT Language (#PCDATA)>\n"
    "<!ELEMENT SegmentSize (#PCDATA)>\n"
    "<!ELEMENT Method (#PCDATA)>\n"
    "<!ELEMENT BaseObjectData (RecordCount, IsPointedByObjectPTR, Record*) >\n"
    "<!ATTLIST BaseObjectData\n"
    "\tName\tCDATA \t#REQUIRED\n"
    ">\n"
    "<!ELEMENT RecordCount (#PCDATA)>\n"
    "<!ELEMENT Record (Field*) >\n"
    "<!ELEMENT Field (#PCDATA) >\n"
    "<!ATTLIST Field\n"
    "\tName\tCDATA \t#REQUIRED\n"
    ">\n"
    "]>\n\n\n";

std::string MakeProlog(std::string_view root) {
  return std::string(kDeclaration).append(root).append(kInnerElements);
}

void AppendReference(std::string& out, uint32_t character) {
  out.append("&#").append(KRN_FormatUnsigned(character)).append(";");
}

void AppendShifted(std::string& out, char byte) {
  // Byte 1 becomes &#257;, whose low eight bits are 1 again. Without the cast, a char that is
  // signed could give a number below 256.
  AppendReference(out, 256 + static_cast<uint8_t>(byte));
}

void AppendTextByte(std::string& out, char byte) {
  if (byte == '&') {
    out += "&amp;";
  } else if (byte == '<') {
    out += "&lt;";
  } else if (byte == '>') {
    out += "&gt;";
  } else if (static_cast<uint8_t>(byte) >= ' ' || byte == '\t' || byte == '\n') {
    // Bytes from 128 up are written as they are, such as 233. The cast in the condition keeps a
    // signed char from making them look like control characters.
    out += byte;
  } else if (byte == '\r') {
    // A parser turns a bare carriage return into a line feed, but leaves a reference to it alone.
    // XML allows this character, so it needs no shift.
    AppendReference(out, '\r');
  } else {
    AppendShifted(out, byte);
  }
}

char MakeReadable(char separator) {
  // A digit would run into the numbers around it: with '1' as the separator, 2 and 3 would read as
  // 213.
  return separator == '\0' || KRN_IsDigit(separator) ? ' ' : separator;
}

}  // namespace

std::string ENG_MakeDataBaseProlog() { return MakeProlog(kDataBaseRoot); }

std::string ENG_MakeBaseObjectProlog() { return MakeProlog(kBaseObjectRoot); }

void ENG_AppendXMLText(std::string& out, std::string_view bytes) {
  for (const char byte : bytes) AppendTextByte(out, byte);
}

void ENG_AppendXMLAttribute(std::string& out, std::string_view bytes) {
  // The index gives access to the neighbours of a blank. In " a  b" the first and third blanks
  // become &#288; and the second stays. A reference to a normal blank would not help, as it is
  // dropped just like a literal one.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte == '"') {
      out += "&quot;";
    } else if (byte == '\t' || byte == '\n') {
      // As a literal, either character would reach the loader as a blank.
      AppendReference(out, static_cast<uint8_t>(byte));
    } else if (byte == ' ' && (i == 0 || i + 1 == bytes.size() || bytes[i - 1] == ' ')) {
      // A parser drops these from an attribute that is declared as an ID.
      AppendShifted(out, byte);
    } else {
      AppendTextByte(out, byte);
    }
  }
}

KRN_DateTimeFormat ENG_GetDumpDateTimeFormat(const KRN_DateTimeFormat& format) {
  // An order beyond YearMonthDay is replaced by MonthDayYear, so that every dumped date has a text
  // that can be read back.
  const bool hasText = format.dateOrder <= KRN_DateOrder::YearMonthDay;
  return {.dateOrder = hasText ? format.dateOrder : KRN_DateOrder::MonthDayYear,
          .dateSeparator = MakeReadable(format.dateSeparator),
          .timeSeparator = MakeReadable(format.timeSeparator),
          .pivot = 0};
}

}  // namespace korrindel
