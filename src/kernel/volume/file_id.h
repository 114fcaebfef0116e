// How the embedded files of a volume are told apart.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korrindel {

// Negative kinds are temporary: a volume that was not closed cleanly drops them when it is opened.
enum class KRN_FileKind : int16_t {
  None = 0,
  FilesTable = 1,
  StructureStream = 2,  // the schema, up to format 390
  Data = 3,             // a table's data file; with an ordinal, that field's values
  Index = 5,
  SortMap = 6,
  BLOB = 7,
  NullMap = 10,  // of system tables too
  VarCharReference = 12,
  SystemData = 13,   // Data, of a system table
  SystemStore = 14,  // BLOB or VarCharReference, of a system table

  Copy = -1,  // of a file that is being rebuilt
  RecordLocks = -2,
  TemporaryData = -3,
  ConversionBLOB = -4,  // while a field changes its type
  JoinSet = -5,
  TemporaryBLOB = -7,
  TemporaryNullMap = -10,
  TemporaryVarCharReference = -12,
};

// Whether a files-table record of that kind names a file that this system makes.
constexpr bool IsKnownKind(KRN_FileKind kind) {
  switch (kind) {
    case KRN_FileKind::FilesTable:
    case KRN_FileKind::StructureStream:
    case KRN_FileKind::Data:
    case KRN_FileKind::Index:
    case KRN_FileKind::SortMap:
    case KRN_FileKind::BLOB:
    case KRN_FileKind::NullMap:
    case KRN_FileKind::VarCharReference:
    case KRN_FileKind::SystemData:
    case KRN_FileKind::SystemStore:
    case KRN_FileKind::Copy:
    case KRN_FileKind::RecordLocks:
    case KRN_FileKind::TemporaryData:
    case KRN_FileKind::ConversionBLOB:
    case KRN_FileKind::JoinSet:
    case KRN_FileKind::TemporaryBLOB:
    case KRN_FileKind::TemporaryNullMap:
    case KRN_FileKind::TemporaryVarCharReference:
      return true;
    case KRN_FileKind::None:
      break;
  }
  return false;
}

struct KRN_FileID {
  uint32_t number = 0;  // of the owner, usually a table
  KRN_FileKind kind = KRN_FileKind::None;
  uint16_t ordinal = 0;  // a field's position in its table, from 1; 0 for the table's own files

  constexpr bool IsTemporary() const { return static_cast<int16_t>(kind) < 0; }
  constexpr KRN_FileID WithKind(KRN_FileKind other) const { return {number, other, ordinal}; }

  // Kind and ordinal as the one word that schemas store: kind | ordinal << 16.
  constexpr uint32_t GetWord() const {
    return static_cast<uint16_t>(kind) | static_cast<uint32_t>(ordinal) << 16;
  }
  // The whole identifier as one number, which tells any two apart.
  constexpr uint64_t GetKey() const { return uint64_t{GetWord()} << 32 | number; }

  friend constexpr bool operator==(KRN_FileID, KRN_FileID) = default;
};

// What a file holds, as reports name it.
constexpr std::string_view KRN_NameOfFile(KRN_FileID id) {
  using enum KRN_FileKind;
  switch (id.kind) {
    case FilesTable:
      return "Files table";
    case StructureStream:
      return "Schema stream";
    case Data:
    case SystemData:
    case TemporaryData:
      return id.ordinal == 0 ? "Data file" : "Value file";
    case Index:
      return "Index file";
    case SortMap:
      return "Sort map";
    case BLOB:
    case TemporaryBLOB:
      return "BLOB file";
    case ConversionBLOB:
      return "BLOB file of a change of type";
    case NullMap:
    case TemporaryNullMap:
      return "Null map";
    case VarCharReference:
    case TemporaryVarCharReference:
      return "VarChar reference file";
    case SystemStore:
      return "BLOB or VarChar reference file";
    case Copy:
      return "Copy of a file being rebuilt";
    case RecordLocks:
      return "Record locks file";
    case JoinSet:
      return "Join set";
    case None:
      break;
  }
  return "File";
}

// "number 7, kind 5, ordinal 4", for reports.
inline std::string KRN_DescribeFileID(KRN_FileID id) {
  return "number " + std::to_string(id.number) + ", kind " +
         std::to_string(static_cast<int16_t>(id.kind)) + ", ordinal " + std::to_string(id.ordinal);
}

inline constexpr KRN_FileID kFilesTableID{0, KRN_FileKind::FilesTable};
inline constexpr KRN_FileID kStructureStreamID{1, KRN_FileKind::StructureStream};

}  // namespace korrindel
