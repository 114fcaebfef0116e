/*
 * Gives meaning to the elements of a dump. A start tag selects the current element, text is
 * gathered for it, and the next known tag or the end tag applies that text to a setting, a field
 * description or a record value. End tags trigger the larger steps: creating the database,
 * applying the schema, adding a record, closing a table's data and relinking. Inside a Record the
 * tags lose their usual meaning, and the name attribute alone selects the receiver.
 */
#include "dump/xml_load_state.h"

#include <utility>

#include "dump/xml_format.h"
#include "engine/data_base.h"
#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/text/string.h"

namespace korrindel {

// The order matters, because HasText and IsFieldProperty compare ranges. A new element must go
// into the group whose treatment it needs.
enum class ENG_DumpXMLLoadState::Element : uint8_t {
  None,
  // Elements whose text is ignored.
  DatabaseDesc,
  BaseObjectDesc,
  FieldDesc,
  DatabaseData,
  BaseObjectData,
  Record,
  // Known elements that cause no action of their own, but still show that the document is a dump.
  Ignored,
  // Settings of the database.
  DatabaseMode,
  DatabaseSegment,
  SchemaVersion,
  DateFormat,
  DateSeparator,
  TimeSeparator,
  // Properties of a field.
  Type,
  Flag,
  // MaxLength, SegmentSize and Target share this element, since the type of the field decides
  // later how the text is read.
  Parameter1,
  Parameter2,
  Method,
  // Whatever stands in a Record.
  Value,
};

namespace {

using Element = ENG_DumpXMLLoadState::Element;

constexpr std::pair<std::string_view, Element> kElements[] = {
    {"Record", Element::Record},
    {"RecordCount", Element::Ignored},
    {"DatabaseDesc", Element::DatabaseDesc},
    {"BaseObjectDesc", Element::BaseObjectDesc},
    {"FieldDesc", Element::FieldDesc},
    {"DatabaseData", Element::DatabaseData},
    {"BaseObjectData", Element::BaseObjectData},
    {"DatabaseMode", Element::DatabaseMode},
    {"DatabaseSegment", Element::DatabaseSegment},
    {"SchemaVersion", Element::SchemaVersion},
    {"DateFormat", Element::DateFormat},
    {"DateSeparator", Element::DateSeparator},
    {"TimeSeparator", Element::TimeSeparator},
    {"Type", Element::Type},
    {"MaxLength", Element::Parameter1},
    {"SegmentSize", Element::Parameter1},
    {"Target", Element::Parameter1},
    {"Language", Element::Parameter2},
    {"DeletionControl", Element::Parameter2},
    {"CompressionLevel", Element::Ignored},
    {"Method", Element::Method},
};

bool HasText(Element element) { return element >= Element::DatabaseMode; }

bool IsFieldProperty(Element element) {
  return element >= Element::Type && element <= Element::Method;
}

KRN_FieldFlags FindFlag(std::string_view tag) {
  for (const auto& [name, flag] : kDumpFlagElements) {
    if (name == tag) return flag;
  }
  return KRN_FieldFlags::None;
}

Element FindElement(std::string_view tag) {
  for (const auto& [name, element] : kElements) {
    if (name == tag) return element;
  }
  // Flag tags are not in kElements but in the table in xml_format.h. StartElement notes in mFlag
  // which one it was.
  return FindFlag(tag) == KRN_FieldFlags::None ? Element::None : Element::Flag;
}

std::string DecodeName(const char* name) {
  // The attribute is missing where a name is required.
  if (!name) throw xKRN_Exception(KRN_Error::SyntaxError);
  return KRN_DecodeUTF8(name);
}

}  // namespace

ENG_DumpXMLLoadState::ENG_DumpXMLLoadState(ENG_DataBase& database, std::string_view pathToCreate)
    : mDataBase(database), mPathToCreate(pathToCreate), mRestorer(database) {}

// ---- Events

void ENG_DumpXMLLoadState::StartElement(std::string_view tag, const char* name) {
  // Within a record any tag is a value, even one called Type or Record. The depth goes from 1 at
  // Record to 2 at a value and back, so only the end of the Record itself brings it to 0.
  if (mRecordDepth != 0) {
    ++mRecordDepth;
    mCurrentField = mRestorer.FindReceiver(DecodeName(name));
    return StartText(Element::Value);
  }

  const Element element = FindElement(tag);
  // A tag such as FieldCount leaves the state as it is, and is no evidence of a dump.
  if (element == Element::None) return;
  mIsDump = true;
  // Text that stood before a child element belongs to the outer one, so it is applied before the
  // current element changes.
  ApplyText();
  StartText(element);
  if (element == Element::Record) {
    mRestorer.BeginRecord();
    mRecordDepth = 1;
  } else if (element == Element::BaseObjectData) {
    mRestorer.BeginTableData(DecodeName(name));
  } else if (element == Element::BaseObjectDesc) {
    mTables.push_back({.name = DecodeName(name)});
  } else if (element == Element::FieldDesc) {
    GetLastTable().fields.push_back({.name = DecodeName(name)});
  } else if (IsFieldProperty(element)) {
    GetLastField();  // there must be one, even if no text follows
    mFlag = FindFlag(tag);
  }
}

void ENG_DumpXMLLoadState::AddText(std::string_view piece) {
  // Expat may deliver one text in several pieces, so nothing is interpreted until the text is
  // complete.
  if (HasText(mElement)) mText += piece;
}

void ENG_DumpXMLLoadState::EndElement(std::string_view tag) {
  // Must come before the depth is lowered and before the switch: EndRecord needs the last value,
  // and CreateDataBase the segment number just read.
  ApplyText();
  StartText(Element::None);
  if (mRecordDepth != 0) {
    if (--mRecordDepth == 0) mRestorer.EndRecord();
    return;
  }

  switch (FindElement(tag)) {
    case Element::DatabaseSegment:
      // The database is created here, so a DatabaseMode has to come earlier in the document to
      // take effect.
      return CreateDataBase();
    case Element::DatabaseDesc:
      // Leaves mTables empty, so a further DatabaseDesc does not apply the same tables again.
      return mRestorer.ApplySchema(std::exchange(mTables, {}));
    case Element::BaseObjectData:
      return mRestorer.EndTableData();
    case Element::DatabaseData:
      return mRestorer.RelinkObjectPtrs();
    default:
      return;
  }
}

// Records may also have come without a DatabaseData around them. A document of another kind, and
// one that leaves the database closed, must not pass for a dump that was loaded.
void ENG_DumpXMLLoadState::EndDocument() {
  if (!mIsDump) throw xKRN_Exception(KRN_Error::SyntaxError);
  if (mRestorer.HasTemporaryFields()) mRestorer.RelinkObjectPtrs();
  if (!mDataBase.IsOpen()) throw xKRN_DatabaseIsNotOpened();
}

void ENG_DumpXMLLoadState::Abandon() {
  // Closing comes last, because removing the temporary fields needs the open database. The guard
  // closes it even if that removal throws.
  const KRN_ScopeExit close([this] {
    if (mDataBaseCreated) mDataBase.Close();
  });
  mRestorer.Abandon();
}

// ---- Texts

void ENG_DumpXMLLoadState::StartText(Element element) {
  mElement = element;
  mText.clear();
}

void ENG_DumpXMLLoadState::ApplyText() {
  if (mElement == Element::Value) {
    // An empty value is set too, unlike an empty setting or property, which is ignored. Without a
    // receiver the value is skipped.
    if (mCurrentField) mRestorer.SetValue(*mCurrentField, mText);
  } else if (!mText.empty()) {
    IsFieldProperty(mElement) ? ApplyFieldProperty() : ApplySetting();
  }
}

void ENG_DumpXMLLoadState::ApplySetting() {
  // The end of DatabaseDesc refuses such a database.
  if (mDataBase.IsOpen() && mDataBase.IsReadOnly()) return;

  const auto number = static_cast<uint32_t>(KRN_ScanLong(mText).value);
  switch (mElement) {
    case Element::DatabaseMode:
      mDataBaseMode = static_cast<KRN_StorageMode>(number);
      return;
    case Element::DatabaseSegment:
      mDataBaseSegment = number;
      return;
    case Element::SchemaVersion:
      return mDataBase.SetSchemaVersion(static_cast<uint16_t>(number));
    case Element::DateFormat:
      return mDataBase.SetDateFormat(static_cast<KRN_DateOrder>(static_cast<uint8_t>(number)));
    case Element::DateSeparator:
      // Only the first character counts. Empty texts were already held back by ApplyText, so
      // front() is not called for them.
      return mDataBase.SetDateSeparator(KRN_DecodeUTF8(mText).front());
    case Element::TimeSeparator:
      return mDataBase.SetTimeSeparator(KRN_DecodeUTF8(mText).front());
    default:
      return;
  }
}

void ENG_DumpXMLLoadState::ApplyFieldProperty() {
  ENG_FieldDesc& field = GetLastField();
  const std::string text = KRN_DecodeUTF8(mText);
  // Texts are appended, so a property that comes twice for one field is joined rather than
  // replaced.
  if (mElement == Element::Type) field.typeName += text;
  if (mElement == Element::Parameter1) field.parameter1 += text;
  if (mElement == Element::Parameter2) field.parameter2 += text;
  if (mElement == Element::Method) field.methodText += text;
  if (mElement == Element::Flag) {
    // Looks at the first character alone: "1" sets the flag, "0" clears it, and an empty element
    // leaves it unchanged.
    field.flags = text.starts_with('1') ? field.flags | mFlag : field.flags & ~mFlag;
  }
}

void ENG_DumpXMLLoadState::CreateDataBase() {
  // A database that is already open is loaded into as it is. The document's mode and segment are
  // not used, and Abandon will not close it.
  if (mDataBase.IsOpen()) return;
  mDataBaseCreated = true;  // one that is half made must be closed too
  mDataBase.Create(mPathToCreate, mDataBaseSegment, mDataBaseMode);
}

ENG_BaseObjectDesc& ENG_DumpXMLLoadState::GetLastTable() {
  // Reached when a field is described outside a table, or after the end of DatabaseDesc has taken
  // the tables away.
  if (mTables.empty()) throw xKRN_Exception(KRN_Error::SyntaxError);
  return mTables.back();
}

ENG_FieldDesc& ENG_DumpXMLLoadState::GetLastField() {
  std::vector<ENG_FieldDesc>& fields = GetLastTable().fields;
  if (fields.empty()) throw xKRN_Exception(KRN_Error::SyntaxError);
  return fields.back();
}

}  // namespace korrindel
