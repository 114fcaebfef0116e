#include "tests/engine/old_formats/old_files.h"

#include <algorithm>
#include <filesystem>

#include "tests/platform/temp_folder.h"

namespace korrindel::test {
namespace {

constexpr size_t kUnit = 1024;  // a segment, a page, and the header area of every file
constexpr size_t kFileRecordSize = 20;
constexpr uint32_t kBlockSize = 128;

size_t UnitsFor(size_t length) { return std::max<size_t>(1, (length + kUnit - 1) / kUnit); }

// The allocation table has one segment, which is enough for 256 of them.
std::string MakeVolume(const OldDataBase& database, const OldVolume& files) {
  ByteWriter allocation = database.MakeWriter().U32(1);
  ByteWriter filesTable = database.MakeWriter();
  const auto addFile = [&](const OldVolume::key_type& id, size_t length) {
    const size_t first = allocation.bytes.size() / 4 + 1;
    for (size_t i = 1; i < UnitsFor(length); ++i) allocation.U32(first + i);
    allocation.U32(0xFFFFFFFF);
    filesTable.U32(first).U32(UnitsFor(length)).U32(length);
    filesTable.U32(std::get<0>(id)).U16(std::get<1>(id)).U16(std::get<2>(id));
  };

  addFile({0, 1, 0}, (files.size() + 1) * kFileRecordSize);
  std::string segments;
  for (const auto& [id, content] : files) {
    addFile(id, content.size());
    segments += content + std::string(UnitsFor(content.size()) * kUnit - content.size(), '\0');
  }

  ByteWriter volume = database.MakeWriter();
  volume.U8(0).U8(database.foreign ? 1 : 2).U16(32).U32(7 << 16 | database.version);
  volume.U32(kUnit).U32(1).U32(files.size() + 1).U32(2).U32(database.singleFile ? 1 : 4);
  volume.U32(database.passwordDigest[0]).U32(database.passwordDigest[1]);
  volume.U32(0).U32(database.structureEncrypted).Align(kUnit);
  return volume.Raw(allocation.Align(kUnit).bytes).Raw(filesTable.Align(kUnit).bytes).bytes +
         segments;
}

}  // namespace

ByteWriter& ByteWriter::Number(uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    bytes += static_cast<char>(value >> 8 * (foreign ? width - 1 - i : i));
  }
  return *this;
}

ByteWriter& ByteWriter::Raw(std::string_view text) {
  bytes += text;
  return *this;
}

ByteWriter& ByteWriter::Align(size_t size) {
  bytes.resize((bytes.size() + size - 1) / size * size);
  return *this;
}

// ---- Embedded files

std::string OldDataBase::Records(uint32_t count) const {
  ByteWriter file = MakeWriter().U32(count).U32(count);
  return file.Raw(std::string(count / 8, '\xFF')).U8((1U << count % 8) - 1).bytes;
}

std::string OldDataBase::Numbers(const std::vector<uint32_t>& values) const {
  ByteWriter file = MakeWriter();
  for (const uint32_t value : values) file.U32(value);
  return file.bytes;
}

std::string OldDataBase::Strings(const std::vector<std::string>& values, size_t maxLength) {
  ByteWriter file;
  for (const std::string& value : values) file.Raw(value).U8(0).Align(maxLength + 1);
  return file.bytes;
}

// The page is entered in the directory as that of the small positive numbers.
std::string OldDataBase::Index(uint32_t keyCount, std::string_view page) const {
  ByteWriter file = MakeWriter().U16(1).U16(0).U32(keyCount).U32(kUnit).Align(kUnit);
  file.Raw(std::string(0x80 * 4, '\0')).U32(page.empty() ? 0 : 1).Align(kUnit);
  return file.U32(page.empty() ? 0 : 2).Align(kUnit).Raw(page).Align(kUnit).bytes;
}

void OldDataBase::AddVarChars(OldVolume& volume, Place place,
                              const std::vector<std::string>& values, size_t itemsPerPage, int kind,
                              int secondKind) const {
  ByteWriter inventory = MakeWriter();
  ByteWriter references = MakeWriter().U32(0);
  std::string pages;
  for (size_t first = 0; first < values.size(); first += itemsPerPage) {
    inventory.U32(pages.size() / kUnit + 2);
    references.U32(first + 1);

    const size_t count = std::min(itemsPerPage, values.size() - first);
    std::string items;
    std::string table = MakeWriter().U32(0).U32(count).bytes;
    for (size_t i = 0; i < count; ++i) {
      items += values[first + i];
      table.insert(0, MakeWriter().U32(items.size()).bytes);
    }
    pages += items + std::string(kUnit - items.size() - table.size(), '\0') + table;
  }
  ByteWriter file = MakeWriter().U16(1).U16(0).U32(kUnit).Align(kUnit);
  volume[{place.table, kind, place.ordinal}] =
      file.Raw(inventory.U32(0).Align(kUnit).bytes).bytes + pages;
  volume[{place.table, secondKind, place.ordinal}] = references.bytes;
}

void OldDataBase::AddChains(Place place, const OldValues& values, uint32_t deletedBlocks) {
  ByteWriter store = MakeWriter().U32(kBlockSize).U32(deletedBlocks == 0 ? 0 : 1).Align(kUnit);
  uint32_t block = 1;
  for (; block <= deletedBlocks; ++block) {
    store.U32(block == deletedBlocks ? 0 : block + 1).Align(kBlockSize);
  }
  ByteWriter references = MakeWriter();
  for (const auto& value : values) {
    references.U32(value ? block : 0);
    if (!value) continue;
    store.U32(0).U32(block++).U32(1).U32(value->size()).U32(value->size()).Align(32);
    store.Raw(*value).Align(kBlockSize);
  }
  data[{place.table, 3, place.ordinal}] = references.bytes;
  blobs[{place.table, 7, place.ordinal}] = store.bytes;
}

// A value's continuation records lie before its first one, and in reverse.
void OldDataBase::AddOldBLOBs(Place place, const OldValues& values, uint32_t recordSize) {
  ByteWriter records;
  ByteWriter references = MakeWriter();
  const auto addRecord = [&](std::string_view content) {
    return records.Raw(content).Align(recordSize).bytes.size() / recordSize;
  };
  for (const auto& value : values) {
    if (!value) {
      references.U32(0);
      continue;
    }
    size_t count = 0;
    while (recordSize - 8 - 4 * count + count * recordSize < value->size()) ++count;
    const size_t firstPiece = recordSize - 8 - 4 * count;
    std::string list;
    for (size_t i = count; i-- > 0;) {
      const size_t record = addRecord(value->substr(firstPiece + i * recordSize, recordSize));
      list.insert(0, ByteWriter().U32(record).bytes);
    }
    const std::string head = ByteWriter().U32(value->size()).U32(count).bytes;
    references.U32(addRecord(head + list + value->substr(0, firstPiece)));
  }
  data[{place.table, 3, place.ordinal}] = references.bytes;
  blobs[{place.table, 3, place.ordinal}] =
      ByteWriter().U32(recordSize).Align(kUnit).Raw(records.bytes).bytes;
}

void OldDataBase::Write(const std::string& location) const {
  OldVolume all = description;
  for (const auto& [extension, volume] :
       {std::pair(".dat", &data), std::pair(".blb", &blobs), std::pair(".ind", &indexes)}) {
    std::filesystem::remove(location + extension);
    if (singleFile) {
      all.insert(volume->begin(), volume->end());
    } else {
      WriteFileText(location + extension, MakeVolume(*this, *volume));
    }
  }
  std::filesystem::remove(location + ".kor");
  WriteFileText(location + ".kor", MakeVolume(*this, all));
}

// ---- The structure stream

OldStream& OldStream::Table(std::string_view name, uint32_t id, uint32_t fieldCount,
                            std::string_view parent, uint16_t inheritanceType) {
  Counted(name).U32(id).Counted(parent).U16(inheritanceType).U16(0);
  return Count(fieldCount);
}

OldStream& OldStream::Field(std::string_view name, uint8_t type, uint16_t flags, uint32_t size,
                            std::string_view formula) {
  constexpr uint16_t kLanguage = 11;
  const bool hasLength = type == 10 || (type >= 24 && type <= 26);
  const bool isText = type == 17;
  Counted(name).U8(type).U16(flags);
  if (mVersion >= 384 && (flags & 0x400) != 0) Counted(formula);
  if (hasLength) Number(size, mVersion < 292 ? 1 : 2);
  if ((isText || type == 19 || type == 21) && mVersion >= 292) U32(size);
  if (isText || (hasLength && mVersion > 1)) U16(kLanguage);
  return *this;
}

OldStream& OldStream::Count(uint32_t count) {
  U32(count);
  return *this;
}

OldStream& OldStream::PointerLink(std::string_view name, std::string_view holder,
                                  std::string_view target, uint16_t control, uint16_t ownsTarget) {
  U8(0).Counted(name).Counted(holder).Counted(target).U16(control).U16(ownsTarget);
  return *this;
}

OldStream& OldStream::BinaryLink(std::string_view name, const std::vector<std::string>& branches) {
  U8(1).Counted(name).U16(static_cast<uint32_t>(branches.size()));
  for (const std::string& branch : branches) Counted(branch).U16(1).U16(0);
  return *this;
}

}  // namespace korrindel::test
