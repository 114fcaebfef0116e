#include "tests/platform/small_disk.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace korrindel::test {
namespace {

std::string SizeOption(uint64_t size) { return "size=" + std::to_string(size); }

}  // namespace

SmallDisk::SmallDisk(uint64_t size) {
  // Root may mount in a namespace of its own, and others in a user namespace, where one is allowed.
  // The mounts of the namespace are made private first, so that none reaches the system's.
  const bool isolated = unshare(CLONE_NEWNS) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
  if (!isolated || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", mFolder.GetPath().c_str(), "tmpfs", 0, SizeOption(size).c_str()) != 0) {
    mFailure = std::strerror(errno);
    return;
  }
  mMounted = true;
}

SmallDisk::~SmallDisk() {
  if (mMounted) umount(mFolder.GetPath().c_str());
}

void SmallDisk::SetSize(uint64_t size) const {
  mount("tmpfs", mFolder.GetPath().c_str(), "tmpfs", MS_REMOUNT, SizeOption(size).c_str());
}

void SmallDisk::Empty() const {
  for (const std::string& name : mFolder.List()) std::filesystem::remove(mFolder.PathOf(name));
}

}  // namespace korrindel::test
