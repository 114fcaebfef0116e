// KDate, KTime and KDateTime. No part is checked against the calendar or the clock.

#include "api/field/scalar_fields.h"
#include "binding/classes/classes.h"
#include "binding/classes/field_members.h"

namespace korrindel {
namespace {

// The members for the three parts of a date or a time, which a field reads and writes together.
template <class Field, auto kRead, auto kWrite>
struct Parts {
  template <auto kPart, Zelp_Literal kGetterName, Zelp_Literal kSetterName>
  static Zelp_PropertyDefinition Property(const char* name) {
    return Zelp_Property(name, "Integer", Zelp_Accessor<kGetterName, kKeep>([](Field& field) {
                           return (field.*kRead)().*kPart;
                         }),
                         Zelp_Accessor<kSetterName, kKeep>([](Field& field, int32_t value) {
                           auto parts = (field.*kRead)();
                           parts.*kPart = value;
                           const auto [first, second, third] = parts;
                           (field.*kWrite)(first, second, third);
                         }));
  }

  template <Zelp_Literal kName>
  static Zelp_MethodDefinition SetMethod(const char* declaration) {
    return Zelp_Method<kName, kKeep>(
        declaration, [](Field& field, int32_t first, uint16_t second, uint16_t third) {
          (field.*kWrite)(first, second, third);
        });
  }
};

Zelp_ClassDefinition DescribeDate() {
  using Date = Parts<APX_Date, &APX_Date::GetValue, &APX_Date::SetValue>;
  static const Zelp_PropertyDefinition kProperties[] = {
      Date::Property<&KRN_Date::year, "Year_GetValue", "Year_SetValue">("Year"),
      Date::Property<&KRN_Date::month, "Month_GetValue", "Month_SetValue">("Month"),
      Date::Property<&KRN_Date::day, "Day_GetValue", "Day_SetValue">("Day"),
  };
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_PlainConstructor<APX_Date, "Date">(),
      Zelp_FlagsConstructor<APX_Date, "Date">(),
      Date::SetMethod<"SetDate">("Set(year as integer, month as integer, day as integer)"),
  };
  return Zelp_Class("KDate", "KField", kProperties, kMethods);
}

Zelp_ClassDefinition DescribeTime() {
  using Time = Parts<APX_Time, &APX_Time::GetValue, &APX_Time::SetValue>;
  static const Zelp_PropertyDefinition kProperties[] = {
      Time::Property<&KRN_Time::hours, "Hour_GetValue", "Hours_SetValue">("Hour"),
      Time::Property<&KRN_Time::minutes, "Minutes_GetValue", "Minutes_SetValue">("Minute"),
      Time::Property<&KRN_Time::seconds, "Seconds_GetValue", "Seconds_SetValue">("Second"),
  };
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_PlainConstructor<APX_Time, "Time">(),
      Zelp_FlagsConstructor<APX_Time, "Time">(),
      Time::SetMethod<"SetTimeValue">("Set(hour as integer, minute as integer, second as integer)"),
  };
  return Zelp_Class("KTime", "KField", kProperties, kMethods);
}

Zelp_ClassDefinition DescribeDateTime() {
  using Date = Parts<APX_DateTime, &APX_DateTime::GetDate, &APX_DateTime::SetDate>;
  using Time = Parts<APX_DateTime, &APX_DateTime::GetTime, &APX_DateTime::SetTime>;
  static const Zelp_PropertyDefinition kProperties[] = {
      Date::Property<&KRN_Date::year, "DateTime_GetYear", "DateTime_SetYear">("Year"),
      Date::Property<&KRN_Date::month, "DateTime_GetMonth", "DateTime_SetMonth">("Month"),
      Date::Property<&KRN_Date::day, "DateTime_GetDay", "DateTime_SetDay">("Day"),
      Time::Property<&KRN_Time::hours, "DateTime_GetHours", "DateTime_SetHours">("Hour"),
      Time::Property<&KRN_Time::minutes, "DateTime_GetMinutes", "DateTime_SetMinutes">("Minute"),
      Time::Property<&KRN_Time::seconds, "DateTime_GetSeconds", "DateTime_SetSeconds">("Second"),
  };
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_PlainConstructor<APX_DateTime, "DateTime">(),
      Zelp_FlagsConstructor<APX_DateTime, "DateTime">(),
      Date::SetMethod<"DateTime_SetDate">(
          "SetDate(year as integer, month as integer, day as integer)"),
      Time::SetMethod<"DateTime_SetTime">(
          "SetTime(hour as integer, minute as integer, second as integer)"),
  };
  return Zelp_Class("KDateTime", "KField", kProperties, kMethods);
}

}  // namespace

std::array<Zelp_ClassDefinition, 3> Zelp_DescribeDateTimeFields() {
  return {DescribeDate(), DescribeTime(), DescribeDateTime()};
}

}  // namespace korrindel
