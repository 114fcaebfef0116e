// KBLOB, and below it KText and KPicture. A host may run KBLOB's constructor on those two first.

#include "api/field/blob_fields.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "binding/classes/classes.h"
#include "binding/classes/field_members.h"
#include "binding/glue/services.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {
namespace {

// Values are read straight into the host's String.
Zelp_String Read(APX_BLOB& field, uint32_t count, uint32_t offset) {
  return Zelp_FillString(count,
                         [&](MutableByteSpan buffer) { return field.ReadRawData(buffer, offset); });
}

// Nil for an empty value.
Zelp_String ReadAll(APX_BLOB& field) {
  const uint32_t size = field.GetDataSize();
  return size == 0 ? nullptr : Read(field, size, 0);
}

Zelp_String ReadPart(APX_BLOB& field, uint32_t count, uint32_t offset) {
  const uint32_t size = field.GetDataSize();
  return Read(field, std::min(count, size - std::min(offset, size)), offset);
}

Zelp_ClassDefinition DescribeBLOB() {
  static const Zelp_PropertyDefinition kProperties[] = {
      Zelp_Property("SegmentSize", "Integer",
                    Zelp_Getter<"GetSegmentSize", kClear, APX_BLOB, &APX_BLOB::GetSegmentSize>(),
                    Zelp_Accessor<"SetSegmentSize", kClear>(
                        [](APX_BLOB& field, uint32_t size) { field.SetSegmentSize(size); })),
      Zelp_FlagProperty<APX_BLOB, KRN_FieldFlags::Compressed, "BLOB", "Compressed", kClear>(
          "Compressed"),
  };
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_SizedConstructor<APX_BLOB, "BLOB", uint32_t, "inSegmentSize">(),
      Zelp_Method<"GetDataSize_BLOB", kKeep>("GetDataSize as Integer",
                                             [](APX_BLOB& field) { return field.GetDataSize(); }),
      Zelp_Method<"Delete_BLOB", kKeep>("DeleteData", [](APX_BLOB& field) { field.DeleteData(); }),
      Zelp_Method<"ReadRawData_BLOB", kKeep>("ReadRawData as String",
                                             [](APX_BLOB& field) { return ReadAll(field); }),
      Zelp_Method<"ReadRawData_BLOB1", kKeep>(
          "ReadRawData(inHowMuch as Integer, inOffset as Integer) as String",
          [](APX_BLOB& field, uint32_t count, uint32_t offset) {
            return ReadPart(field, count, offset);
          }),
      Zelp_Method<"WriteRawData_BLOB", kKeep>(
          "WriteRawData(inData as String)",
          [](APX_BLOB& field, ByteSpan data) { field.WriteRawData(data); }),
      Zelp_Method<"WriteRawData_BLOB1", kKeep>(
          "WriteRawData(inData as String, inOffset as Integer)",
          [](APX_BLOB& field, ByteSpan data, uint32_t offset) {
            field.WriteRawData(data, offset);
          }),
      // These two do nothing until KPicture replaces them.
      Zelp_Method<"GetPicture_BLOB", kClear>("GetPicture as Picture",
                                             [](Zelp_Self) -> HostObject* { return nullptr; }),
      Zelp_Method<"SetPicture_BLOB", kClear>("SetPicture(Pic as Picture)",
                                             [](Zelp_Self, HostObject*) {}),
  };
  return Zelp_Class("KBLOB", "KField", kProperties, kMethods);
}

void DeclareText(Zelp_Self self, std::string_view name, uint32_t segmentSize,
                 std::string_view language, int32_t flags = 0) {
  Zelp_DeclareField<APX_Text, Zelp_OldField::Discard>(self, name, segmentSize,
                                                      Zelp_HostFieldFlags(flags))
      .SetLanguage(language);
}

Zelp_ClassDefinition DescribeText() {
  static const Zelp_PropertyDefinition kProperties[] = {
      Zelp_LanguageProperty<APX_Text, "Text", kKeep>(),
      Zelp_Property("Value", "String", Text_GetValue, Text_SetValue),
      Zelp_FlagProperty<APX_Text, KRN_FieldFlags::IndexByWords, "Text", "ByWords", kKeep>(
          "IndexByWords"),
  };
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_SizedConstructor<APX_Text, "Text", uint32_t, "inSegmentSize", Zelp_OldField::Discard>(),
      Zelp_Method<"Text_Ctor2", kKeep>(
          "KText(inName as String, inSegmentSize as integer, inLanguage as String)",
          [](Zelp_Self self, std::string_view name, uint32_t segmentSize,
             std::string_view language) { DeclareText(self, name, segmentSize, language); }),
      Zelp_Method<"Text_Ctor22", kKeep>(
          "KText(inName as String, inSegmentSize as integer, inLanguage as String, "
          "inFlags as integer)",
          [](Zelp_Self self, std::string_view name, uint32_t segmentSize, std::string_view language,
             int32_t flags) { DeclareText(self, name, segmentSize, language, flags); }),
      Zelp_Method<"Text_GetString", kKeep>(
          "GetString() as String", [](Zelp_Self self) { return Text_GetValue(self.wrapper, 0); }),
      Zelp_Method<"Text_SetString", kKeep>(
          "SetString(inStr as String)",
          [](Zelp_Self self, HostString* text) { Text_SetValue(self.wrapper, 0, text); }),
  };
  return Zelp_Class("KText", "KBLOB", kProperties, kMethods);
}

HostObject* GetPicture(APX_Picture& field) {
  KRN_DIB bitmap = field.GetPicture();
  if (!bitmap) return nullptr;
  HostObject* picture = Zelp_CallHost<service::kBuildPicture>(bitmap.get(), uint8_t{1});
  if (picture) std::ignore = bitmap.release();
  return picture;
}

constexpr auto SetPicture_PICT2 = Zelp_Glue<"SetPicture_PICT2", kClear>(
    [](APX_Picture& field, HostObject* picture, uint16_t quality) {
      if (!picture || !field.IsBound()) return;
      HostPictureDescription description{};
      Zelp_CallHost<service::kLockPicture>(picture, &description);
      const KRN_ScopeExit unlock([picture] { Zelp_CallHost<service::kUnlockPicture>(picture); });
      const auto* bitmap = static_cast<const uint8_t*>(description.bitmap);
      if (bitmap && !field.SetPicture(bitmap, quality)) throw xKRN_FieldError();
    });

// Nil for a value without even the two words of a picture's header.
Zelp_String GetFormatedPict(APX_Picture& field) {
  if (field.GetDataSize() < 2 * sizeof(uint32_t)) return nullptr;
  return Zelp_BuildString(AsText(field.GetFormatedPict().bytes));
}

Zelp_ClassDefinition DescribePicture() {
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_SizedConstructor<APX_Picture, "Picture", uint32_t, "inSegmentSize",
                            Zelp_OldField::Discard>(),
      Zelp_Method<"GetPicture_PICT", kClear>("GetPicture as Picture",
                                             [](APX_Picture& field) { return GetPicture(field); }),
      Zelp_Method<"SetPicture_PICT", kKeep>("SetPicture(Pic as Picture)",
                                            [](Zelp_Self self, HostObject* picture) {
                                              SetPicture_PICT2(self.wrapper, picture,
                                                               BF_Picture::kDefaultQuality);
                                            }),
      Zelp_Method("SetPicture(Pic as Picture, inQuality as Integer)", SetPicture_PICT2),
      Zelp_Method<"Picture_GetFormatedPict", kClear>(
          "GetFormatedPict() as String", [](APX_Picture& field) { return GetFormatedPict(field); }),
      Zelp_Method<"Picture_PutFormatedPict", kClear>(
          "PutFormatedPict(inPictType as Integer, inPictData as String)",
          [](APX_Picture& field, uint16_t type, std::optional<ByteSpan> data) {
            if (data) field.PutFormatedPict(type, *data);
          }),
  };
  return Zelp_Class("KPicture", "KBLOB", {}, kMethods);
}

}  // namespace

HostString* Text_GetValue(HostObject* self, intptr_t /*ignored*/) {
  return Zelp_Glue<"Text_GetValue", kKeep>([](APX_Text& field) { return ReadAll(field); })(self);
}

void Text_SetValue(HostObject* self, intptr_t /*ignored*/, HostString* text) {
  Zelp_Glue<"Text_SetValue", kKeep>(
      [](APX_Text& field, ByteSpan bytes) { field.WriteRawData(bytes); })(self, text);
}

std::array<Zelp_ClassDefinition, 3> Zelp_DescribeBlobFields() {
  return {DescribeBLOB(), DescribeText(), DescribePicture()};
}

}  // namespace korrindel
