/*
 * Checks how a list of pointers numbers its places and when it deletes its elements. Each test
 * item records its own deletion and also takes itself off its list while dying, so the list
 * changes under its own deletions. The tests read what was deleted, and in which order, from a
 * vector that outlives the list.
 */
#include "kernel/base/array.h"

#include <gmock/gmock.h>

#include <memory>
#include <vector>

namespace korrindel {
namespace {

using testing::ElementsAre;

// Notes its own deletion and, like a cursor or a database, takes itself off the list then.
struct Item {
  Item(int number, std::vector<int>& deleted, KRN_Array<Item*>& list)
      : number(number), deleted(deleted), list(list) {}
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item() {
    deleted.push_back(number);
    // If the list has already dropped this item, FindIndex gives 0 and RemoveAt(0) changes
    // nothing.
    list.RemoveAt(list.FindIndex(this));
  }

  int number;
  std::vector<int>& deleted;
  KRN_Array<Item*>& list;
};

TEST(Array, IndexesCountFromOneButInsertPositionsFromZero) {
  int a = 0;
  int b = 0;
  int c = 0;
  KRN_Array<int*> array;
  array.Append(&a);
  array.InsertAt(&b, 0);
  array.InsertAt(&c, 1);
  array.InsertAt(&b, 99);
  EXPECT_THAT(std::vector(array.begin(), array.end()), ElementsAre(&b, &c, &a, &b));
  EXPECT_EQ(array.GetItem(0), nullptr);
  EXPECT_EQ(array.GetItem(2), &c);
  EXPECT_EQ(array.GetItem(5), nullptr);
  EXPECT_EQ(array.FindIndex(&b), 1u);

  // 0 and 5 are out of range and ignored, so just c goes from b, c, a, b.
  for (const uint32_t index : {0, 5, 2}) array.RemoveAt(index);
  EXPECT_EQ(array.GetCount(), 3u);
  EXPECT_EQ(array.FindIndex(&c), 0u);
}

TEST(Array, AnOwnerDeletesEachElementOnceAndItsCopyNone) {
  std::vector<int> deleted;
  {
    KRN_Array<Item*> array(0, true);
    for (const int number : {1, 2, 3, 4})
      array.Append(std::make_unique<Item>(number, deleted, array));
    KRN_Array<Item*>(array).RemoveAt(1);
    EXPECT_THAT(deleted, ElementsAre());

    array.RemoveAt(2);
    // The array now holds 1, 3, 4. Item 3 passes to kept, so the array must let go of it without
    // deleting it, hence the true below. kept is destroyed before the array, which gives 3, then 1
    // and 4.
    const std::unique_ptr<Item> kept(array.GetItem(2));
    array.RemoveAt(2, true);
    EXPECT_THAT(deleted, ElementsAre(2));
  }
  EXPECT_THAT(deleted, ElementsAre(2, 3, 1, 4));
}

TEST(Array, DeleteAllDeletesEvenWhatItDoesNotOwn) {
  std::vector<int> deleted;
  KRN_Array<Item*> array(10, false);
  array.Append(std::make_unique<Item>(1, deleted, array));
  array.DeleteAll();
  EXPECT_THAT(deleted, ElementsAre(1));
  EXPECT_TRUE(array.IsEmpty());
}

}  // namespace
}  // namespace korrindel
