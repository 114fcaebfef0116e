// How a KRN_BLOBFile checks its chains and its deleted list. The lines go into the diagnose report
// as they stand.

#include <string>
#include <unordered_set>

#include "fields/blob/blob_file.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

using std::to_string;

// Collects a verdict, and with `verbose` its reasons.
class Findings {
 public:
  Findings(std::string& report, bool verbose) : mReport(report), mVerbose(verbose) {}

  bool IsClean() const { return mClean; }

  // A fault lowers the verdict even when `verbose` is off, so a caller that wants only a yes or no
  // gets it with the report untouched.
  void Add(std::string_view subject, uint32_t block, const std::string& fault) {
    mClean = false;
    if (!mVerbose) return;
    mReport.append("\t\t\t\t\t").append(subject).append(" " + to_string(block) + fault + "\n");
  }

  void AddWrong(std::string_view subject, uint32_t block, const std::string& word,
                const std::string& expected, uint32_t found) {
    Add(subject, block,
        " has wrong " + word + " must be " + expected + " in fact " + to_string(found));
  }

 private:
  std::string& mReport;
  bool mVerbose;
  bool mClean = true;
};

}  // namespace

// Both walks below call this before ReadUnchecked and give up on false, since a block outside the
// file has no link worth following.
bool KRN_BLOBFile::DiagnoseBlockBounds(std::string& report, bool verbose, uint32_t block) const {
  Findings findings(report, verbose);
  const auto check = [&](const std::string& edge, uint64_t position) {
    // Once the beginning has failed, the end is not tested, so a block out of bounds yields one
    // line and not two.
    if (position <= GetLength() || !findings.IsClean()) return;
    findings.Add("Block", block,
                 " has " + edge + " after EOF file length is " + to_string(GetLength()) +
                     " but block " + edge + " is " + to_string(position));
  };
  check("beging", OffsetOf(block));
  check("end", OffsetOf(block) + mBlockSize - 1);
  return findings.IsClean();
}

bool KRN_BLOBFile::DiagnoseLength(std::string& report) const {
  if (IsUncountedTailSound()) return true;
  report += "(!) BLOB file has " + to_string(GetUncountedLength()) +
            " bytes after its last block of " + to_string(mBlockSize) + " bytes.\n";
  return false;
}

// Follows `nextBlock` from `firstBlock` to 0 and marks what it passes in `visited`. The callers
// hand the same set to one chain after another, so a block that two chains share is reported by
// the later one. A chain that starts at 0 has no blocks and is sound.
bool KRN_BLOBFile::DiagnoseChain(std::string& report, bool verbose, uint32_t firstBlock,
                                 KRN_BitSet& visited) {
  Findings findings(report, verbose);
  // `visited` alone cannot tell a circle from a block of another chain. A circle must end the
  // walk, while the other fault lets it go on.
  std::unordered_set<uint32_t> passed;
  bool lengthsFit = true;
  uint32_t storedLength = 0;
  for (uint32_t number = firstBlock, index = 1; number != 0; ++index) {
    if (!DiagnoseBlockBounds(report, verbose, number)) return false;
    const bool closesCircle = !passed.insert(number).second;
    if (closesCircle || visited.Contains(number)) {
      findings.Add("Block", number,
                   " already belong to OTHER record."
                   "Probably developer forget call SetBlank() before AddRecord().");
    }
    if (closesCircle) break;
    visited.SetBit(number);

    const Block block = ReadUnchecked(number);
    // DiagnoseBlockLength passes over a count above the data size, so the same count is not
    // reported twice.
    if (block.bytesInBlock > GetDataSize()) {
      findings.AddWrong("Block", number, "mBytesInBlock", "<= " + to_string(GetDataSize()),
                        block.bytesInBlock);
    }
    if (block.index != index) {
      findings.AddWrong("Block", number, "mIndex", to_string(index), block.index);
    }
    // In a value's chain the first block names itself here too. In the deleted list the same
    // member holds the predecessor instead.
    if (block.backLink != firstBlock) {
      findings.AddWrong("Block", number, "mFirstBlock", to_string(firstBlock), block.backLink);
    }
    // The length in the first block counts for the whole chain; those in later blocks are not
    // looked at.
    if (index == 1) storedLength = block.storedLength;
    // The call stands to the right of `&=`, which does not short-circuit, so the later blocks are
    // examined even after a fault.
    lengthsFit &= DiagnoseBlockLength(report, verbose, block, index, storedLength);
    number = block.nextBlock;
  }
  return findings.IsClean() && lengthsFit;
}

// Every block of a value but the last is full, the last holds the rest, and there is no block more
// or less than its stored length needs.
bool KRN_BLOBFile::DiagnoseBlockLength(std::string& report, bool verbose, const Block& block,
                                       uint32_t index, uint32_t storedLength) const {
  Findings findings(report, verbose);
  const uint32_t count = GetBlockCount(storedLength);
  const std::string length = to_string(storedLength);
  if (index > count) {
    findings.Add("Block", block.number, " lies beyond the stored length " + length);
    return false;
  }
  // With a data size of 100 and a stored length of 250 in three blocks, the first two must hold
  // 100 each and the third 250 - 2 * 100 = 50.
  const uint32_t expected =
      index < count ? GetDataSize() : storedLength - (count - 1) * GetDataSize();
  if (block.bytesInBlock <= GetDataSize() && block.bytesInBlock != expected) {
    findings.AddWrong("Block", block.number, "mBytesInBlock", to_string(expected),
                      block.bytesInBlock);
  }
  if (block.nextBlock == 0 && index < count) {
    findings.Add("Block", block.number, " ends the chain before the stored length " + length);
  }
  return findings.IsClean();
}

// The list is linked both ways, and the head has no predecessor. If it runs 7, 3, then block 7
// must have a back link of 0 and block 3 one of 7.
bool KRN_BLOBFile::DiagnoseDeletedList(std::string& report, bool verbose, KRN_BitSet& visited) {
  Findings findings(report, verbose);
  std::unordered_set<uint32_t> passed;
  for (uint32_t number = mFirstDeleted, previous = 0; number != 0;) {
    if (!DiagnoseBlockBounds(report, verbose, number)) return false;
    visited.SetBit(number);

    const Block block = ReadUnchecked(number);
    if (block.backLink != previous) {
      findings.AddWrong("Deleted block", number, "mPrevBlock", to_string(previous), block.backLink);
    }
    // A block that is reached twice has two predecessors, so one of its visits has been reported.
    if (!passed.insert(number).second) break;
    previous = number;
    number = block.nextBlock;
  }
  return findings.IsClean();
}

}  // namespace korrindel
