#pragma once

#include <cstdint>
#include <string>

#include "tests/platform/temp_folder.h"

namespace korrindel::test {

// A tmpfs of a size that can change, mounted on a new folder in a mount namespace of this process's
// own; or none, where the system allows no mount (without root or user namespaces).
class SmallDisk {
 public:
  explicit SmallDisk(uint64_t size);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk();

  bool IsMounted() const { return mMounted; }
  // Why it is not.
  const std::string& GetFailure() const { return mFailure; }
  const TempFolder& GetFolder() const { return mFolder; }

  // Below what the files take, the size stays as it was.
  void SetSize(uint64_t size) const;
  // Removes every file.
  void Empty() const;

 private:
  TempFolder mFolder;
  bool mMounted = false;
  std::string mFailure;
};

}  // namespace korrindel::test
