/*
 * Writes a database, or the description of a single table, as an XML document. An element with
 * children is an ENG_DumpXMLElement in a local scope: its constructor writes the start tag, its
 * destructor the end tag, so nested calls give nested elements. Descriptions of all user tables
 * come first, then their records, whose values go through WriteValue. Both public methods end with
 * FinishDocument, which must run after the outermost element has been closed.
 */
#include "dump/dump_xml.h"

#include "dump/xml_format.h"
#include "engine/data_base.h"
#include "engine/link/object_ptr.h"
#include "fields/blob/blob_field.h"
#include "kernel/text/language.h"
#include "kernel/text/number_text.h"
#include "kernel/text/value_text.h"

namespace korrindel {

// An element with children, which is open while this object lives. The end tag only goes into the
// buffer, so a failure to write it is raised by a later flush.
class ENG_DumpXMLElement {
 public:
  ENG_DumpXMLElement(ENG_DumpXML& writer, std::string_view element,
                     std::optional<std::string_view> name = std::nullopt)
      : mWriter(writer), mElement(element) {
    // Flushed here and not in the destructor, so that a failed write can throw to the caller.
    writer.FlushWhenFull();
    writer.Indent();
    writer.Append('<', element);
    if (name) {
      writer.Append(" Name=\"");
      ENG_AppendXMLAttribute(writer.mLineBuffer, *name);
      writer.Append('"');
    }
    writer.Append(">\n");
    // Raised last: if the constructor throws earlier, no destructor runs to lower the depth again.
    ++writer.mDepth;
  }
  ENG_DumpXMLElement(const ENG_DumpXMLElement&) = delete;
  ENG_DumpXMLElement& operator=(const ENG_DumpXMLElement&) = delete;

  ~ENG_DumpXMLElement() {
    // Lowered before the indent, so the end tag stands at the depth of its start tag.
    --mWriter.mDepth;
    try {
      mWriter.Indent();
      mWriter.Append("</", mElement, ">\n");
    } catch (...) {
      // An exception that left a destructor would end the program, so the failure is only noted
      // and FinishDocument raises it.
      mWriter.mEndTagIsMissing = true;
    }
  }

 private:
  ENG_DumpXML& mWriter;
  // A view, not a copy: the name must outlive this object, as the literals passed here do.
  std::string_view mElement;
};

void ENG_DumpXML::DumpDataBase(ENG_DataBase& database) {
  Append(ENG_MakeDataBaseProlog());
  // The Database element lives inside this call, so its end tag is in the buffer before
  // FinishDocument flushes it.
  WriteDataBase(database);
  FinishDocument();
}

void ENG_DumpXML::DumpBaseObject(const ENG_BaseObject& table) {
  Append(ENG_MakeBaseObjectProlog());
  WriteBaseObjectDesc(table);
  FinishDocument();
}

void ENG_DumpXML::FinishDocument() {
  // Appending to the buffer fails for want of memory, hence this error. It is thrown before
  // Finish, so a document that lacks an end tag is never reported as complete.
  if (mEndTagIsMissing) throw xKRN_Exception(KRN_Error::NotEnoughRAM);
  Finish();
}

void ENG_DumpXML::WriteDataBase(const ENG_DataBase& database) {
  const ENG_DumpXMLElement element(*this, "Database", database.GetName());
  WriteDataBaseDesc(database);
  Append("\n\n\n");
  WriteDataBaseData(database);
}

// ---- Descriptions

void ENG_DumpXML::WriteDataBaseDesc(const ENG_DataBase& database) {
  const ENG_DumpXMLElement element(*this, "DatabaseDesc", database.GetName());
  const KRN_DateTimeFormat& format = database.GetDateTimeFormat();
  // Enumerations are written as their numbers, so renumbering one would change the meaning of
  // dumps that exist.
  WriteLeaf("DatabaseMode", static_cast<uint32_t>(database.GetStorageMode()));
  WriteLeaf("DatabaseSegment", database.GetSegmentSize());
  WriteLeaf("SchemaVersion", database.GetSchemaVersion());
  WriteLeaf("DateFormat", static_cast<uint32_t>(format.dateOrder));
  WriteLeaf("DateSeparator", UpToTerminator({&format.dateSeparator, 1}));
  WriteLeaf("TimeSeparator", UpToTerminator({&format.timeSeparator, 1}));
  // Counts the same list that the loop below walks, so it equals the number of descriptions that
  // follow.
  WriteLeaf("BaseObjectCount", static_cast<uint32_t>(database.GetUserBaseObjects().size()));
  for (const auto& table : database.GetUserBaseObjects()) WriteBaseObjectDesc(*table);
}

void ENG_DumpXML::WriteBaseObjectDesc(const ENG_BaseObject& table) {
  const ENG_DumpXMLElement element(*this, "BaseObjectDesc", table.GetName());
  WriteLeaf("FieldCount", table.GetFieldCount());
  for (const KRN_BaseField* field : table.GetFieldList()) WriteFieldDesc(*field);
}

void ENG_DumpXML::WriteFieldDesc(const KRN_BaseField& field) {
  const ENG_DumpXMLElement element(*this, "FieldDesc", field.GetName());
  const KRN_FieldType type = field.GetType();
  WriteLeaf("Type", KRN_GetTypeName(type));
  // The flag goes to the overload for numbers and is written as 1 or 0, so an unset flag has its
  // element too.
  for (const auto& [name, flag] : kDumpFlagElements) WriteLeaf(name, field.HasFlags(flag));

  if (const auto* pointer = dynamic_cast<const F_ObjectPTR*>(&field)) {
    // An empty Target stands for a pointer without a target table.
    WriteLeaf("Target", pointer->GetTarget() ? pointer->GetTarget()->GetName() : "");
    WriteLeaf("DeletionControl", static_cast<uint32_t>(pointer->GetDeletionControl()));
  }
  if (KRN_IsStringKind(type) || KRN_IsBinaryKind(type))
    WriteLeaf("MaxLength", field.GetMaxLength());
  if (KRN_HoldsText(type)) WriteLeaf("Language", field.GetLanguage()->GetName());
  if (const auto* blob = dynamic_cast<const BF_BLOB*>(&field)) {
    WriteLeaf("SegmentSize", blob->GetSegmentSize());
  }
  if (field.IsMethod()) WriteLeaf("Method", field.GetMethodText().value_or(""));
}

// ---- Records

void ENG_DumpXML::WriteDataBaseData(const ENG_DataBase& database) {
  const ENG_DumpXMLElement element(*this, "DatabaseData");
  for (const auto& table : database.GetUserBaseObjects()) WriteBaseObjectData(*table);
}

void ENG_DumpXML::WriteBaseObjectData(ENG_BaseObject& table) {
  const ENG_DumpXMLElement element(*this, "BaseObjectData", table.GetName());
  // This is the table's own count. Records that cannot be reached are skipped below, so fewer
  // Record elements may follow.
  WriteLeaf("RecordCount", table.GetRecordCount());
  ForEachRecord(table, BadRecord::IsSkipped, [&] { WriteRecord(table); });
}

void ENG_DumpXML::WriteRecord(const ENG_BaseObject& table) {
  const ENG_DumpXMLElement element(*this, "Record");
  WriteValue(kDumpRecIDName, KRN_FormatUnsigned(table.GetCurrentRecord()));
  for (KRN_BaseField* field : table.GetFieldList()) {
    // Values of formulas are left out; the description carries the formula itself as Method.
    if (!field->IsMethod()) WriteFieldValue(*field);
  }
}

void ENG_DumpXML::WriteFieldValue(KRN_BaseField& field) {
  std::optional<std::string> content;
  // A null gets no element at all, while a value that cannot be read gets an empty one. The record
  // stays complete, and Finish raises the failure later.
  if (!TryToRead(field, [&] { content = GetContent(field); })) content = "";
  if (content) WriteValue(field.GetName(), *content);
}

// Nothing for a null.
std::optional<std::string> ENG_DumpXML::GetContent(KRN_BaseField& field) const {
  if (field.IsNull()) return std::nullopt;
  const KRN_FieldType type = field.GetType();
  // This text goes into the document as it comes, without the escaping that the other kinds get
  // below.
  if (KRN_IsBlobKind(type) || KRN_IsBinaryKind(type)) return field.GetValueAsXMLString(mDepth);

  std::string content;
  if (KRN_IsDateTimeKind(type)) {
    const KRN_DateTimeFormat format = ENG_GetDumpDateTimeFormat(field.GetDateTimeFormat());
    ENG_AppendXMLText(content, KRN_FormatScalar(field.GetValueBytes(), type, format));
  } else {
    // The null test above has already returned for a null, and should GetExactText still give
    // nothing, the element is empty.
    ENG_AppendXMLText(content, GetExactText(field).value_or(""));
  }
  return content;
}

// ---- Elements without children

void ENG_DumpXML::WriteLeaf(std::string_view element, std::string_view text) {
  Indent();
  Append('<', element, '>');
  ENG_AppendXMLText(mLineBuffer, text);
  Append("</", element, ">\n");
}

void ENG_DumpXML::WriteLeaf(std::string_view element, uint32_t number) {
  WriteLeaf(element, KRN_FormatUnsigned(number));
}

// Escapes the name but not the content, which the caller must pass ready for XML, as GetContent
// does. The flush after each value keeps a long record from filling the memory.
void ENG_DumpXML::WriteValue(std::string_view name, std::string_view content) {
  Indent();
  Append("<f n=\"");
  ENG_AppendXMLAttribute(mLineBuffer, name);
  Append("\">", content, "</f>\n");
  FlushWhenFull();
}

}  // namespace korrindel
