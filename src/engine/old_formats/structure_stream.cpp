// The structure stream holds the schema of formats up to 390:
//
//   database      u32 count, the base objects that have no parent; u32 count, the links
//   base object   name, i32 identifier, parent's name, u16 inheritance type, u16 abstract;
//                 u32 count, the own fields; u32 count, the children
//
// Fields and links read and write their own records. Writing gives the layout of format 390.

#include <algorithm>
#include <utility>

#include "engine/data_base.h"
#include "engine/link/link.h"
#include "engine/object_table.h"
#include "fields/field_factory.h"
#include "kernel/volume/file_stream.h"

namespace korrindel {
namespace {

constexpr uint32_t kDeepestNesting = 100;
// Positions have 16 bits, and count the two implicit fields.
constexpr uint16_t kMostFields = UINT16_MAX - 2;

// Writes the count of the records that pass the test, and then those records.
template <class List, class Test>
void WriteRecords(KRN_FileStream& stream, const List& records, Test test) {
  stream.WriteValue<uint32_t>(static_cast<uint32_t>(std::ranges::count_if(records, test)));
  for (const auto& record : records) {
    if (test(record)) record->WriteStructure(stream);
  }
}

}  // namespace

void ENG_DataBase::ReadStructure(KRN_FileStream& stream) {
  ENG_CurrentDataBase = this;
  for (auto objects = stream.ReadValue<uint32_t>(); objects > 0; --objects) {
    ENG_BaseObject::Read(*this, stream);
  }
  for (auto links = stream.ReadValue<uint32_t>(); links > 0; --links) ENG_Link::Read(*this, stream);
}

void ENG_DataBase::WriteStructure(KRN_FileStream& stream) {
  WriteRecords(stream, GetUserBaseObjects(),
               [](const auto& object) { return !object->GetParent(); });
  WriteRecords(stream, mLinks, [](const ENG_Link* link) { return link->IsToBeStored(); });
}

ENG_BaseObject& ENG_BaseObject::ReadNested(ENG_DataBase& database, KRN_FileStream& stream,
                                           uint32_t depth) {
  if (depth > kDeepestNesting) throw xKRN_CantReadDomain();
  ENG_BaseObjectIdentity identity{
      .name = stream.ReadName(),
      .id = stream.ReadValue<int32_t>(),
      .parent = database.FindBaseObject(stream.ReadName()),
      .inheritanceType = ENG_InheritanceType{static_cast<uint8_t>(stream.ReadValue<uint16_t>())},
      .abstract = stream.ReadValue<uint16_t>() != 0};
  if (identity.parent) identity.parent->CheckChildType(identity.inheritanceType);

  ENG_BaseObject& object = MakeStored(database, std::move(identity));
  for (auto fields = stream.ReadValue<uint32_t>(); fields > 0; --fields) {
    if (object.GetFieldCount() == kMostFields) throw xKRN_CantReadDomain();
    object.GetTable().AddField(KRN_ReadFieldFromStream(stream), /*compile=*/false);
  }
  object.OpenTables();
  for (auto children = stream.ReadValue<uint32_t>(); children > 0; --children) {
    ReadNested(database, stream, depth + 1);
  }
  return object;
}

void ENG_BaseObject::WriteStructure(KRN_FileStream& stream) const {
  stream.WriteString(mName);
  stream.WriteValue<int32_t>(mID);
  stream.WriteString(GetParentName());
  stream.WriteValue<uint16_t>(static_cast<uint16_t>(mInheritanceType));
  stream.WriteValue<uint16_t>(mAbstract);

  const std::span<KRN_BaseField* const> fields = GetTable().GetUserFields();
  stream.WriteValue<uint32_t>(static_cast<uint32_t>(fields.size()));
  for (const KRN_BaseField* field : fields) field->WriteStructure(stream);
  stream.WriteValue<uint32_t>(static_cast<uint32_t>(mChildren.size()));
  for (const ENG_BaseObject* child : mChildren) child->WriteStructure(stream);
}

}  // namespace korrindel
