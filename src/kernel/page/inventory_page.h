// The inventory of a page file has one 32-bit entry for each logical page, in logical order:
//
//   bits 0-29   the physical page
//   bit 30      the page starts a group
//   bit 31      the page belongs to a group
//
// A group is a run of two or more logical pages that belong together. Its first page has both
// flags and the others have bit 31. The entries after the last logical page are 0.
//
// The entries are kept in memory as well, so reading one never touches the cache. Changing one
// writes through the cache at once.

#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kernel/page/word_table.h"

namespace korrindel {

class KRN_PageFile;

// Pages count from 1. An entry that names no data page, or an attempt to change one that does not
// exist, gives InvPageIndex or InvPageVarChar, depending on the kind of file.
class KRN_InventoryPage {
 public:
  static constexpr uint32_t kPageMask = 0x3FFFFFFF;
  static constexpr uint32_t kGroupStart = 0x40000000;
  static constexpr uint32_t kGroupMember = 0x80000000;
  static constexpr uint32_t kGroupFlags = kGroupStart | kGroupMember;

  KRN_InventoryPage(KRN_PageFile& file, uint32_t dataStart) : mFile(file), mEntries(dataStart) {}

  // An entry with its flags; 0 beyond the inventory.
  uint32_t GetEntry(uint32_t logical) const {
    return logical - 1 < mEntries.GetCount() ? mEntries[logical - 1] : 0;
  }
  void SetEntry(uint32_t logical, uint32_t entry);
  // Those of all logical pages. Valid until the inventory changes.
  std::span<const uint32_t> GetEntries() const;

  uint32_t GetPhysicalPage(uint32_t logical) const;
  // Keeps the flags.
  void SetPhysicalPage(uint32_t logical, uint32_t physical);
  // 0 when no entry names that page.
  uint32_t FindLogicalPage(uint32_t physical) const;

  // Gives the page that was just appended its place in the logical order. When the inventory is
  // full it takes another page, and the first data page moves to the end of the file.
  void InsertEntry(uint32_t logical, uint32_t entry);
  // Removes the entry of a page that the file no longer counts, and repairs its group. When the
  // last inventory page becomes empty, the last data page takes its place.
  void RemoveEntry(uint32_t logical);

  bool IsGroupMember(uint32_t logical) const { return (GetEntry(logical) & kGroupMember) != 0; }
  bool IsGroupStart(uint32_t logical) const { return (GetEntry(logical) & kGroupStart) != 0; }
  void MarkGroupMember(uint32_t logical) { SetEntry(logical, GetEntry(logical) | kGroupMember); }
  void MarkGroupStart(uint32_t logical) { SetEntry(logical, GetEntry(logical) | kGroupFlags); }
  // The nearest page at or before this one that starts a group; 0 when there is none.
  uint32_t FindGroupStart(uint32_t logical) const;
  // The last page of the run of plain members that follows this page; itself when there is none.
  uint32_t FindGroupEnd(uint32_t logical) const;

  // The percentage, rounded down, of steps to the next logical page that go backwards in the file.
  uint8_t IsFragmented() const;

 private:
  friend class KRN_PageFile;

  void Load();
  void Unload();
  void Store();
  // How many of the file's data pages are its logical pages. A page whose entry was to be written
  // after it, and was not, is none of them: when the entries name the first data pages, each once,
  // and no others, the pages after those do not count. Otherwise every one counts, and what is
  // wrong stays for the diagnosis.
  uint64_t CountNamedPages(uint64_t dataPages) const;

  uint32_t GetEntriesPerPage() const;
  uint32_t GetCapacity() const { return static_cast<uint32_t>(mEntries.GetCount()); }
  std::span<uint32_t> Edit(uint32_t first, uint32_t last);
  void Repoint(uint32_t logical, uint32_t physical);
  void LeaveGroup(uint32_t logical);
  [[noreturn]] void ThrowBadEntry() const;

  KRN_PageFile& mFile;
  KRN_WordTable mEntries;                  // as many as the inventory's pages hold
  mutable std::optional<uint8_t> mDegree;  // of fragmentation, until an entry changes
};

}  // namespace korrindel
