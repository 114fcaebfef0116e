#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/dump_factories.h"
#include "kernel/base/types.h"
#include "platform/file.h"

namespace korrindel {

// What every loader of dumps has: the file, and the place for a new database.
class ENG_DumpParser : public ENG_DumpLoader {
 public:
  // Null, and no file is touched, for any type but XML.
  static std::unique_ptr<ENG_DumpLoader> Create(std::string_view dumpPath,
                                                std::string_view newDataBasePath,
                                                ENG_DumpType type);

 protected:
  // Opens the file.
  ENG_DumpParser(std::string_view dumpPath, std::string_view newDataBasePath);

  // Reads on, and returns the count, which is short only at the end of the file.
  size_t Read(MutableByteSpan buffer);
  const std::string& GetNewDataBasePath() const { return mNewDataBasePath; }

 private:
  platform::File mInputFile;
  uint64_t mPosition = 0;
  std::string mNewDataBasePath;
};

}  // namespace korrindel
