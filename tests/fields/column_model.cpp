/*
 * Draws random cells for a field, stores them in it and reads them back, all as text. RandomCell
 * writes each value just as GetCell will return it, so a test can keep the cell and compare it for
 * equality later. Binary kinds, BLOB and Picture travel as hexadecimal text, the other types as
 * plain text.
 */
#include "tests/fields/column_model.h"

#include <algorithm>

#include "fields/numeric/number_traits.h"
#include "kernel/text/date_time.h"
#include "kernel/text/hex.h"
#include "tests/kernel/volume_fixture.h"

namespace korrindel::test {
namespace {

using enum KRN_FieldType;

bool IsHexadecimal(KRN_FieldType type) {
  return KRN_IsBinaryKind(type) || type == BLOB || type == Picture;
}

std::string RandomNumber(KRN_FieldType type, std::mt19937& random) {
  if (type == Boolean) return std::to_string(random() % 2);
  // At most 9998.25, which a float holds exactly, so the text comes back without rounding.
  if (type == Float || type == Double) return std::to_string(random() % 9999) + ".25";
  std::string text;
  // Eight bytes are enough for the widest integer. Load takes what its type needs, so the whole
  // range occurs, negative numbers included.
  const std::vector<uint8_t> bytes = RandomBytes(random, 8);
  KRN_VisitNumberType(
      type, [&](auto number) { text = std::to_string(decltype(number)::Load(bytes.data())); });
  return text;
}

std::string RandomMoment(const KRN_BaseField& field, std::mt19937& random) {
  const auto below = [&](uint32_t limit) { return static_cast<uint32_t>(random() % limit); };
  // Days stop at 28, which every month has, and years run from 1000 to 2999, so they always have
  // four digits. Braces evaluate from left to right, which keeps the draws in the same order with
  // every compiler.
  const KRN_PackedDate date =
      KRN_PackDate({static_cast<int32_t>(1000 + below(2000)), 1 + below(12), 1 + below(28)});
  const KRN_PackedTime time = KRN_PackTime({below(24), below(60), below(60)});
  const KRN_DateTimeFormat& format = field.GetDateTimeFormat();
  if (field.GetType() == Date) return KRN_FormatDate(date, format).ToString();
  if (field.GetType() == Time) return KRN_FormatTime(time, format).ToString();
  return KRN_FormatDateTime(KRN_PackDateTime(date, time), format).ToString();
}

}  // namespace

Cell RandomCell(const KRN_BaseField& field, std::mt19937& random) {
  const KRN_FieldType type = field.GetType();
  // Blob kinds can be null without the Nullable flag.
  if ((field.IsNullable() || KRN_IsBlobKind(type)) && random() % 5 == 0) return std::nullopt;
  if (KRN_IsDateTimeKind(type)) return RandomMoment(field, random);
  if (!field.GetLanguage() && !KRN_IsBlobKind(type)) return RandomNumber(type, random);

  // A blob gets 1 to 1500 bytes and is never empty; other types get from none up to their full
  // length.
  const uint32_t length =
      KRN_IsBlobKind(type) ? 1 + random() % 1500 : random() % (field.GetMaxLength() + 1);
  std::vector<uint8_t> bytes = RandomBytes(random, length);
  if (IsHexadecimal(type)) return KRN_HexDump(bytes);
  // Text gets a 1 wherever a 0 was drawn, while the binary cells returned above keep their zeros.
  std::replace(bytes.begin(), bytes.end(), 0, 1);
  return std::string(AsText(bytes));
}

void SetCell(KRN_BaseField& field, const Cell& cell) {
  // A null cell is the blank value and nothing more, so what GetCell then gives depends on whether
  // the field can be null.
  field.SetBlank();
  if (!cell) return;
  if (IsHexadecimal(field.GetType()) && !cell->empty()) {
    field.SetValueFromString(*cell);
  } else {
    field.SetString(*cell);
  }
}

Cell GetCell(KRN_BaseField& field) {
  const Cell cell = field.GetValueAsString();
  return field.IsNull() ? std::nullopt : cell;
}

}  // namespace korrindel::test
