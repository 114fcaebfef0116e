// Names as the host compares them: classes, members and types are found without regard to case.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace korrindel::host {

// What std::tolower does in the C locale, in which the host runs; this one is inlined.
constexpr char FoldCase(char letter) {
  return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

// Names of classes, members and types are compared without regard to case. Host programs mostly
// spell a name as it was registered.
inline bool IsSameName(std::string_view a, std::string_view b) {
  return a == b || std::equal(a.begin(), a.end(), b.begin(), b.end(),
                              [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

// A name's first eight bytes and its last eight, which overlap in a short name: two names of up to
// 16 bytes are the same exactly when their keys are equal. The hash sets the bit that tells the
// cases of a letter apart in every byte, and so is the same for names that IsSameName finds the
// same.
struct NameKey {
  static constexpr size_t kWhole = 2 * sizeof(uint64_t);

  uint64_t head = 0;
  uint64_t tail = 0;
  size_t size = 0;

  static NameKey Of(std::string_view name) {
    const char* bytes = name.data();
    const size_t size = name.size();
    if (size >= sizeof(uint64_t)) {
      return {Load<uint64_t>(bytes), Load<uint64_t>(bytes + size - sizeof(uint64_t)), size};
    }
    if (size >= sizeof(uint32_t)) {
      return {Load<uint32_t>(bytes), Load<uint32_t>(bytes + size - sizeof(uint32_t)), size};
    }
    if (size == 0) return {};
    return {Load<uint8_t>(bytes) << 16 | Load<uint8_t>(bytes + size / 2) << 8 |
                Load<uint8_t>(bytes + size - 1),
            0, size};
  }

  size_t Hash() const {
    constexpr uint64_t kCaseBits = 0x2020202020202020;
    uint64_t hash = ((head | kCaseBits) ^ size) * 0x9E3779B97F4A7C15;
    hash = (hash ^ hash >> 32 ^ (tail | kCaseBits)) * 0xC2B2AE3D27D4EB4F;
    return static_cast<size_t>(hash ^ hash >> 32);
  }

  // False may also mean that the two differ only in case, or are too long to tell.
  bool IsExactly(const NameKey& other) const {
    return head == other.head && tail == other.tail && size == other.size && size <= kWhole;
  }

 private:
  template <class Word>
  static uint64_t Load(const char* bytes) {
    Word word = 0;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
  }
};

// Values by name, found as IsSameName compares names. The table borrows the names, which must
// outlive it. It probes a power-of-two number of slots, of which at most half are in use.
template <class T>
class NameTable {
 public:
  // Null when there is none. Most names are asked for as they were registered, and are short
  // enough for their keys to tell; the others are compared letter by letter.
  const T* Find(std::string_view name) const {
    if (mSlots.empty()) return nullptr;
    const NameKey key = NameKey::Of(name);
    const size_t hash = key.Hash();
    for (size_t index = hash & mMask; mSlots[index].used; index = (index + 1) & mMask) {
      const Slot& slot = mSlots[index];
      if (slot.hash != hash) continue;
      if (slot.key.IsExactly(key)) return &slot.value;
      return FindByLetters(name, key);
    }
    return nullptr;
  }

  // The value of that name, which is made if there is none.
  T& operator[](std::string_view name) {
    if ((mCount + 1) * 2 > mSlots.size()) Grow();
    const NameKey key = NameKey::Of(name);
    Slot& slot = mSlots[FindSlot(name, key)];
    if (!slot.used) {
      slot = {name, key, key.Hash(), true, T()};
      ++mCount;
    }
    return slot.value;
  }

  // Calls visit(name, value) for each name, in no particular order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const Slot& slot : mSlots) {
      if (slot.used) visit(slot.name, slot.value);
    }
  }

 private:
  struct Slot {
    std::string_view name;
    NameKey key;
    size_t hash = 0;
    bool used = false;
    T value{};
  };

  // The slot of the name, or the free one where it belongs.
  size_t FindSlot(std::string_view name, const NameKey& key) const {
    const size_t hash = key.Hash();
    size_t index = hash & mMask;
    while (mSlots[index].used && !IsSlotOf(mSlots[index], hash, key, name)) {
      index = (index + 1) & mMask;
    }
    return index;
  }

  // Find's search where the keys do not tell, which compares the names themselves.
  [[gnu::cold]] const T* FindByLetters(std::string_view name, const NameKey& key) const {
    const Slot& slot = mSlots[FindSlot(name, key)];
    return slot.used ? &slot.value : nullptr;
  }

  static bool IsSlotOf(const Slot& slot, size_t hash, const NameKey& key, std::string_view name) {
    return slot.hash == hash && (slot.key.IsExactly(key) || IsSameName(slot.name, name));
  }

  void Grow() {
    std::vector<Slot> old(std::max<size_t>(8, mSlots.size() * 2));
    old.swap(mSlots);
    mMask = mSlots.size() - 1;
    for (Slot& slot : old) {
      if (slot.used) mSlots[FindSlot(slot.name, slot.key)] = std::move(slot);
    }
  }

  std::vector<Slot> mSlots;
  size_t mMask = 0;
  size_t mCount = 0;
};

}  // namespace korrindel::host
