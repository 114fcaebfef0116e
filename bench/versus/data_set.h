// The data of the comparison, the same in every run:
//
//   items (id, team, amount, name)   the main table
//   teams (id, region)               what items.team refers to; a region has a tenth of the teams
//   files (data)                     BLOBs

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korrindel::bench {

inline constexpr int32_t kMaxNameLength = 24;
inline constexpr int32_t kRegionCount = 10;
inline constexpr size_t kFileSize = 100'000;

// Which items have NULL in place of a team, an amount and a name.
enum class Nulls {
  None,
  ATenth,  // those whose id ends in 7, which lie all over the table and the keys
};

struct Item {
  std::string_view GetName() const { return {letters.data(), nameLength}; }
  bool HasNulls(Nulls nulls) const { return nulls == Nulls::ATenth && id % 10 == 7; }

  int32_t id;    // 1 to the number of items, in random order
  int32_t team;  // 1 to the number of teams
  int32_t amount;
  uint32_t nameLength;  // at least 8
  std::array<char, kMaxNameLength> letters;
};

class DataSet {
 public:
  explicit DataSet(int32_t itemCount);

  const std::vector<Item>& GetItems() const { return mItems; }
  int32_t GetItemCount() const { return static_cast<int32_t>(mItems.size()); }
  // 10,000, unless there are few items. Teams count from 1.
  int32_t GetTeamCount() const { return mTeamCount; }
  // A tenth of the teams lie in each region.
  static int32_t GetRegionOf(int32_t team) { return team % kRegionCount; }
  // One for every 500 items, or part of them.
  int32_t GetFileCount() const { return (GetItemCount() + 499) / 500; }
  // Random bytes. Files count from 0.
  std::string_view GetFile(int32_t file) const { return {mNoise.data() + file, kFileSize}; }

  // One line for each item, with tabs between the values.
  void WriteItemsAsText(const std::string& path) const;

 private:
  int32_t mTeamCount;
  std::vector<Item> mItems;
  std::string mNoise;  // the files overlap in it
};

}  // namespace korrindel::bench
