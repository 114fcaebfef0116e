// Writes the files of older formats byte by byte, from their description alone. It shares no code
// with the engine, so that a mistake in one cannot hide the same mistake in the other.

#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace korrindel::test {

// Appends numbers in one byte order, and texts.
struct ByteWriter {
  ByteWriter& U8(uint32_t value) { return Number(value, 1); }
  ByteWriter& U16(uint32_t value) { return Number(value, 2); }
  ByteWriter& U32(size_t value) { return Number(value, 4); }
  ByteWriter& Number(uint64_t value, size_t width);
  ByteWriter& Raw(std::string_view text);
  ByteWriter& Counted(std::string_view text) { return U32(text.size()).Raw(text); }
  // Fills up with zeros to the next multiple of the size.
  ByteWriter& Align(size_t size);

  bool foreign = false;
  std::string bytes = {};
};

// The embedded files of a volume, by number, kind and ordinal.
using OldVolume = std::map<std::tuple<uint32_t, int, int>, std::string>;
using OldValues = std::vector<std::optional<std::string>>;

struct OldDataBase {
  ByteWriter MakeWriter() const { return {foreign}; }
  std::string& Stream() { return description[{1, 2, 0}]; }

  // ---- The content of embedded files

  // A table's data file, with the records from 1 to `count`.
  std::string Records(uint32_t count) const;
  std::string Numbers(const std::vector<uint32_t>& values) const;
  static std::string Strings(const std::vector<std::string>& values, size_t maxLength);
  // An index of at most one page, which has the given entries.
  std::string Index(uint32_t keyCount, std::string_view page = {}) const;

  // ---- Columns. The kinds are those of the value file and of the second file.

  struct Place {
    uint32_t table;
    int ordinal;
  };

  // In the layout of format 393, with so many items on each page.
  void AddVarChars(OldVolume& volume, Place place, const std::vector<std::string>& values,
                   size_t itemsPerPage, int kind = 3, int secondKind = 12) const;
  // Into a store of the current kind, one block for each value. So many deleted blocks come first,
  // without their back links.
  void AddChains(Place place, const OldValues& values, uint32_t deletedBlocks = 0);
  // Into the store of formats 1 and 18.
  void AddOldBLOBs(Place place, const OldValues& values, uint32_t recordSize);

  // Replaces the files at that base path.
  void Write(const std::string& location) const;

  uint16_t version = 390;
  bool foreign = false;
  bool singleFile = false;  // storage mode 1, or else 4
  bool structureEncrypted = false;
  std::array<uint32_t, 2> passwordDigest{};
  OldVolume description = {};
  OldVolume data = {};
  OldVolume blobs = {};
  OldVolume indexes = {};
};

// Writes the records of a structure stream as the database's format has them.
class OldStream : public ByteWriter {
 public:
  static constexpr uint16_t kStored = 0x100;

  explicit OldStream(const OldDataBase& database)
      : ByteWriter(database.MakeWriter()), mVersion(database.version) {}

  // The fields follow, and then the count of children.
  OldStream& Table(std::string_view name, uint32_t id, uint32_t fieldCount,
                   std::string_view parent = "", uint16_t inheritanceType = 0);
  // `size` is the maximum length or the segment size.
  OldStream& Field(std::string_view name, uint8_t type, uint16_t flags = kStored, uint32_t size = 0,
                   std::string_view formula = "");
  OldStream& Count(uint32_t count);
  OldStream& PointerLink(std::string_view name, std::string_view holder, std::string_view target,
                         uint16_t control = 0, uint16_t ownsTarget = 0);
  // One to one.
  OldStream& BinaryLink(std::string_view name, const std::vector<std::string>& branches);

 private:
  uint16_t mVersion;
};

}  // namespace korrindel::test
