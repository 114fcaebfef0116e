#pragma once

#include <cstdint>

namespace korrindel {

// The type codes of fields. They are stored in schemas and cross the public interface.
enum class KRN_FieldType : uint8_t {
  TablePtr = 0,  // links a child table to its parent
  Enum = 1,      // no field class
  Boolean = 2,
  Byte = 3,
  Short = 4,
  UShort = 5,
  Long = 6,
  ULong = 7,
  Float = 8,
  Double = 9,
  String = 10,
  Date = 12,
  Time = 13,
  DateTime = 14,
  ObjectPtr = 15,
  Text = 17,
  Sound = 18,  // no field class
  Picture = 19,
  Movie = 20,  // no field class
  BLOB = 21,
  Medium = 22,
  UMedium = 23,
  FixedBinary = 24,
  VarBinary = 25,
  VarChar = 26,
  LLong = 27,
  ULLong = 28,
  LDouble = 29,  // no field class
  ID = 30,       // the record number
};

}  // namespace korrindel
