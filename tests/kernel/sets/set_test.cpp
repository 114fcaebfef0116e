/*
 * Checks the bit set and the array set against std::set. Random models are drawn for pairs of
 * sizes, turned into the sets under test, and the result of each operation is compared with the
 * model that a predicate describes. The comparison reads a set by visitor, by iterator in both
 * directions and by number, so these must agree with each other too. The engines have fixed seeds
 * and are shared within a test, so the order of the draws decides which cases are run.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

using Model = std::set<RecID>;
using Records = std::vector<RecID>;

// Around the edges of bytes, half words and words, and beyond one batch.
constexpr uint32_t kSizes[] = {0, 1, 24, 25, 31, 32, 33, 57, 64, 65, 96, 1000, 3000};

// Asks the predicate once for each record from 1 to size, in ascending order. RandomModel relies
// on this, as its predicate draws a number at each call.
template <class Predicate>
Model Where(uint32_t size, Predicate holds) {
  Model model;
  for (RecID record = 1; record <= size; ++record) {
    if (holds(record)) model.insert(record);
  }
  return model;
}

Model RandomModel(uint32_t size, std::mt19937& random) {
  // 0 and 100 give the empty and the full set, and 50 is listed twice to be picked twice as often.
  constexpr uint32_t kPercentages[] = {0, 2, 50, 50, 100};
  const uint32_t percentage = kPercentages[random() % std::size(kPercentages)];
  return Where(size, [&](RecID) { return random() % 100 < percentage; });
}

// The model may hold 0 or records above size; the bit set leaves them out.
KRN_BitSet BitSetOf(uint32_t size, const Model& model) {
  return {size, KRN_ArraySet(Records(model.begin(), model.end()))};
}

// Every way of reading the set gives these records in this order.
void ExpectSequence(const KRN_Set& set, const Records& expected) {
  ASSERT_EQ(set.GetCount(), expected.size());
  EXPECT_EQ(set.IsEmpty(), expected.empty());

  Records visited;
  Records forwards;
  Records backwards;
  Records numbered;
  EXPECT_TRUE(set.ForEach([&](RecID record) { visited.push_back(record); }));
  const auto it = set.MakeIterator();
  for (RecID record = it->FirstItem(); record; record = it->NextItem()) forwards.push_back(record);
  for (RecID record = it->LastItem(); record; record = it->PrevItem()) backwards.push_back(record);
  std::reverse(backwards.begin(), backwards.end());
  // Numbers count from 1. The move past the last record ends the loop and must leave the iterator
  // without a record.
  for (uint32_t n = 1; it->MoveToNth(n); ++n) numbered.push_back(it->GetCurrent());
  EXPECT_EQ(it->GetCurrent(), kNoRecord);
  for (const Records& read : {visited, forwards, backwards, numbered}) EXPECT_EQ(read, expected);
}

void ExpectMembers(const KRN_Set& set, const Model& model) {
  ExpectSequence(set, Records(model.begin(), model.end()));
  // Goes 70 records past the largest member, more than a 64-bit word, so Contains is also asked
  // where it has to say no: with 33 as the largest, up to 103.
  const uint32_t beyond = (model.empty() ? 0 : *model.rbegin()) + 70;
  EXPECT_EQ(Where(beyond, [&](RecID record) { return set.Contains(record); }), model);
}

// Calls check(size, model, size, model) with random models for every pair of sizes.
template <class Check>
void ForRandomPairs(Check check) {
  std::mt19937 random(1);
  for (const uint32_t sizeA : kSizes) {
    for (const uint32_t sizeB : kSizes) {
      SCOPED_TRACE(testing::Message() << "sizes " << sizeA << " and " << sizeB);
      for (int round = 0; round < (sizeA + sizeB < 1000 ? 6 : 1); ++round) {
        // Drawn in a statement of its own: as two arguments of one call, the models would take
        // their numbers from the engine in an unspecified order.
        const Model a = RandomModel(sizeA, random);
        check(sizeA, a, sizeB, RandomModel(sizeB, random));
      }
    }
  }
}

TEST(BitSet, AlgebraAgreesWithStdSet) {
  ForRandomPairs([](uint32_t sizeA, const Model& a, uint32_t sizeB, const Model& b) {
    const KRN_BitSet setA = BitSetOf(sizeA, a);
    const KRN_BitSet setB = BitSetOf(sizeB, b);
    const auto either = [&](RecID r) { return a.contains(r) || b.contains(r); };
    const auto both = [&](RecID r) { return a.contains(r) && b.contains(r); };

    const auto united = KRN_BitSetUnion(setA, setB);
    const auto shared = KRN_BitSetIntersection(setA, setB);
    EXPECT_EQ(united->GetBitCount(), std::max(sizeA, sizeB));
    EXPECT_EQ(shared->GetBitCount(), std::min(sizeA, sizeB));
    ExpectMembers(*united, Where(sizeA + sizeB, either));
    ExpectMembers(*shared, Where(sizeA, both));

    KRN_BitSet set = setA;
    // The set keeps its own size, so members of setB above sizeA are dropped, unlike in the united
    // set above, which covers the larger size.
    set.Union(setB);
    ExpectMembers(set, Where(sizeA, either));
    (set = setA).Intersect(setB);
    // Intersect changes only the bytes that setB has. If setB covers 24 records, its bitmap has 4
    // bytes: members 25 to 32 of the set are cleared, while those from 33 on stay.
    ExpectMembers(set, Where(sizeA, [&](RecID r) {
                    return r > setB.GetByteSize() * 8 ? a.contains(r) : both(r);
                  }));
    (set = setA).Subtract(setB);
    ExpectMembers(set, Where(sizeA, [&](RecID r) { return a.contains(r) && !b.contains(r); }));
    (set = setA).Invert();
    // The bitmap has room beyond sizeA, and inverting must not turn that room into members.
    ExpectMembers(set, Where(sizeA, [&](RecID r) { return !a.contains(r); }));
  });
}

// Full words, runs that cross words, and runs that end on a word's last bit.
TEST(BitSet, RunsCoverTheMembersAndNothingElse) {
  std::mt19937 random(7);
  for (const uint32_t size : kSizes) {
    for (int round = 0; round < 8; ++round) {
      Model model = RandomModel(size, random);
      // Leaves out 1, 65, 129 and so on, so that runs such as 2 to 64 end exactly on the last bit
      // of a word.
      if (round == 7) model = Where(size, [](RecID record) { return record % 64 != 1; });
      const KRN_BitSet set = BitSetOf(size, model);

      Records members;
      uint32_t runCount = 0;
      RecID previousEnd = kNoRecord;
      set.ForEachRun([&](RecID first, uint32_t count) {
        ASSERT_GT(count, 0U);
        // A run that starts where the one before ended should have been part of it.
        EXPECT_NE(first, previousEnd) << "two runs that touch";
        for (RecID record = first; record < first + count; ++record) members.push_back(record);
        previousEnd = first + count;
        ++runCount;
      });
      EXPECT_EQ(members, Records(model.begin(), model.end())) << size;
      EXPECT_EQ(set.CountRuns(), runCount) << size;
      EXPECT_EQ(set.CountRuns(2), std::min(runCount, 2U)) << size;
    }
  }
}

// Records set together, as a range of an index lists them: runs in order that cross words, runs
// that go back to a word already written, the same record twice, and records that the set does not
// cover (0 among them), over members already there.
TEST(BitSet, RecordsSetTogetherJoinTheMembers) {
  std::mt19937 random(11);
  for (const uint32_t size : kSizes) {
    for (int round = 0; round < 12; ++round) {
      Model model = RandomModel(size, random);
      KRN_BitSet set = BitSetOf(size, model);
      Records records = {0, size + 1, size + 64};
      for (int run = 0; run < 4; ++run) {
        const RecID first = random() % (size + 2);
        // The bound is drawn anew at each step, so a run ends at the first draw that is not above
        // its length so far. It has at most 149 records.
        for (RecID record = first; record < first + random() % 150; ++record) {
          records.push_back(record);
        }
      }
      for (int i = 0; i < 20; ++i) records.push_back(random() % (size + 70));
      if (round % 3 == 0) std::shuffle(records.begin(), records.end(), random);
      if (round % 3 == 1) std::sort(records.begin(), records.end());

      set.SetBits(records);
      for (const RecID record : records) {
        if (record >= 1 && record <= size) model.insert(record);
      }
      ExpectMembers(set, model);
    }
  }
}

TEST(BitSet, RangesAreClippedToTheCoveredRecords) {
  for (const RecID from : kSizes) {
    for (const RecID to : kSizes) {
      KRN_BitSet set(200);
      // A range with from above to sets nothing, and one from 0 to 1000 sets 1 to 200.
      set.SetRange(from, to);
      ExpectMembers(set, Where(200, [&](RecID r) { return r >= from && r <= to; }));
    }
  }
}

TEST(BitSet, TheBitmapIsWholeWordsWithASpareByte) {
  // 25 records need 4 bytes, the spare byte makes 5, and whole words of 4 bytes make 8. With 24
  // records, 3 and 1 fill one word. No records take no bytes.
  const std::pair<uint32_t, uint32_t> sizes[] = {{0, 0},  {1, 4},  {24, 4},
                                                 {25, 8}, {33, 8}, {64, 12}};
  for (const auto& [bits, bytes] : sizes) EXPECT_EQ(KRN_BitSet(bits).GetByteSize(), bytes) << bits;

  const auto range = [](const KRN_BitSet& set) {
    return std::pair(set.GetUsedWordRange().first, set.GetUsedWordRange().last);
  };
  // An empty range has its last word just before its first: 64 records take 3 words, which gives 3
  // and 2 when none is set. Records 33 and 96 lie in words 1 and 2, counted from 0.
  EXPECT_EQ(range(KRN_BitSet()), std::pair(0, -1));
  EXPECT_EQ(range(KRN_BitSet(64)), std::pair(3, 2));
  EXPECT_EQ(range(BitSetOf(200, {33, 96})), std::pair(1, 2));
}

TEST(BitSet, BytesAreLowBitFirstAndUncoveredRecordsStayOut) {
  KRN_BitSet set = BitSetOf(10, {0, 1, 4, 9, 11, 99});
  set.ClearBit(4);
  EXPECT_EQ(AsText(set.GetBytes()), "\x01\x01");

  // 0xFE clears record 9 and sets the bits of 10 to 16, of which the set covers only 10.
  set.FillBytes([](MutableByteSpan bytes) { bytes[1] = 0xFE; });
  ExpectMembers(set, {1, 10});
}

TEST(BitSet, TheIteratorGoesOnFromWhereverItIsPlaced) {
  const KRN_BitSet set = BitSetOf(16, {3, 5, 6});
  KRN_BitSetIterator it(set);
  EXPECT_EQ(it.GetCurrent(), 1u);
  // A position need not be a member. The two failing seeks leave it at 4, from where the next
  // member is 5.
  EXPECT_TRUE(it.Seek(4));
  EXPECT_FALSE(it.Seek(0));
  EXPECT_FALSE(it.Seek(17));
  EXPECT_EQ(it.NextItem(), 5u);
  it.SeekLastBit();
  EXPECT_EQ(it.PrevItem(), 6u);
  EXPECT_TRUE(it.MoveToNth(2));
  EXPECT_EQ(it.PrevItem(), 3u);
}

// Bits are counted four words at a time: spans of every length about that, empty, full and
// random words, and a span that starts within a larger one.
TEST(BitSet, WordsCountTheirBits) {
  std::mt19937_64 random(5);
  std::vector<uint64_t> words(40);
  for (uint64_t& word : words) word = random() & random();
  words[3] = ~uint64_t{0};
  words[8] = 0;
  for (size_t first = 0; first < 3; ++first) {
    for (size_t size = 0; first + size <= words.size(); ++size) {
      const std::span<const uint64_t> span = std::span(words).subspan(first, size);
      uint32_t expected = 0;
      for (const uint64_t word : span) {
        // Each step clears the lowest bit that is set, so the loop runs once for each of them.
        for (uint64_t bits = word; bits != 0; bits &= bits - 1) ++expected;
      }
      EXPECT_EQ(KRN_CountBits(span), expected) << first << " " << size;
    }
  }
}

TEST(Set, AVisitorCanStopTheWalk) {
  KRN_BitSet set(5000);
  set.Invert();
  RecID last = 0;
  EXPECT_FALSE(set.ForEach([&](RecID record) { return (last = record) < 2000; }));
  EXPECT_EQ(last, 2000u);
}

TEST(ArraySet, AlgebraAgreesWithStdSet) {
  std::mt19937 random(2);
  const auto shuffled = [&](const Model& model) {
    Records records(model.begin(), model.end());
    std::shuffle(records.begin(), records.end(), random);
    KRN_ArraySet set;
    set.Append(records);
    ExpectSequence(set, records);
    return set;
  };
  ForRandomPairs([&](uint32_t sizeA, const Model& a, uint32_t sizeB, const Model& b) {
    KRN_ArraySet setA = shuffled(a);
    KRN_ArraySet setB = shuffled(b);
    ExpectMembers(*setA.Intersection(&setB),
                  Where(sizeA, [&](RecID r) { return a.contains(r) && b.contains(r); }));
    // Shuffled again, so that the union also starts from unsorted operands, whatever the
    // intersection did to their order.
    setA = shuffled(a);
    setB = shuffled(b);
    ExpectMembers(*setA.Union(&setB),
                  Where(sizeA + sizeB, [&](RecID r) { return a.contains(r) || b.contains(r); }));
    // This expects ascending order, though setA was shuffled: the union sorts its left operand in
    // place and keeps its members.
    ExpectMembers(setA, a);
    ExpectMembers(KRN_ArraySet(BitSetOf(sizeB, b)), b);
  });
}

TEST(ArraySet, EditsKeepTheOrderAndDropTheSortedMark) {
  KRN_ArraySet set;
  set.Append(Records{4, 5, 6});
  set.Sort();
  EXPECT_TRUE(set.IsSorted());
  set.AppendReversed(Records{1, 2, 3});
  set.Append(9);
  // The entries are now 4, 5, 6, 3, 2, 1, 9. A binary search that still took them as sorted would
  // miss 1.
  EXPECT_TRUE(set.Contains(1));
  EXPECT_EQ(set.Union(nullptr), nullptr);
  EXPECT_EQ(set.Intersection(nullptr), nullptr);
  // Removes two entries from the second on, 5 and 6. The order left shows that the calls with null
  // did not sort the set.
  set.RemoveAt(2, 2);
  ExpectSequence(set, {4, 3, 2, 1, 9});
  set.Resize(2);
  ExpectSequence(set, {4, 3});
}

TEST(ArraySet, EntriesMayBeWrittenBeforeTheCountIsSet) {
  KRN_ArraySet set;
  set.Init(2);
  set.GetRoom()[0] = 8;
  set.GetRoom()[1] = 7;
  // The count is cut to the room for two that Init made.
  set.SetCount(5);
  ExpectSequence(set, {8, 7});
}

TEST(ArraySet, AnIteratorWithoutAnEntryGoesNowhere) {
  const KRN_ArraySet empty;
  const KRN_ArraySet three(Records{7, 3, 8});
  KRN_ArraySetIterator inEmpty(empty);
  KRN_ArraySetIterator lost(three);
  EXPECT_EQ(lost.GetCurrent(), 7u);
  // A move beyond the three entries fails and also gives up the position, so Next and Prev do not
  // start again from an end.
  EXPECT_FALSE(lost.MoveToNth(4));
  for (KRN_SetIterator* it : {&inEmpty, &lost}) {
    EXPECT_FALSE(it->Next());
    EXPECT_FALSE(it->Prev());
    EXPECT_EQ(it->GetCurrent(), kNoRecord);
  }
}

}  // namespace
}  // namespace korrindel
