/*
 * Draws all the data from one generator with a fixed seed, so that each engine under comparison
 * loads the same rows, and writes the items as text for the imports.
 */
#include "bench/versus/data_set.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace korrindel::bench {

// mNoise has to follow mItems, which GetFileCount reads. With 1,200 items there are 120 teams and
// 3 files in 100,003 bytes. Fewer than 10 items would leave no team to draw.
DataSet::DataSet(int32_t itemCount)
    : mTeamCount(std::min(10'000, itemCount / 10)),
      mItems(itemCount),
      mNoise(kFileSize + GetFileCount(), '\0') {
  std::mt19937 random(1);
  const auto between = [&](int32_t low, int32_t high) {
    return std::uniform_int_distribution(low, high)(random);
  };

  int32_t id = 0;
  for (Item& item : mItems) {
    item.id = ++id;
    item.team = between(1, mTeamCount);
    item.amount = between(0, 99'999);
    item.nameLength = between(8, kMaxNameLength);
    for (char& letter : item.letters) letter = static_cast<char>(between('a', 'z'));
  }
  std::shuffle(mItems.begin(), mItems.end(), random);
  for (char& byte : mNoise) byte = static_cast<char>(random());
}

void DataSet::WriteItemsAsText(const std::string& path) const {
  std::ofstream file(path);
  for (const Item& item : mItems)
    file << item.id << '\t' << item.team << '\t' << item.amount << '\t' << item.GetName() << '\n';
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace korrindel::bench
