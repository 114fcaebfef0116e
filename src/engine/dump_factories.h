// What a database needs of the dump writers and the dump loader, which lie in a higher layer.

#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace korrindel {

class ENG_DataBase;

enum class ENG_DumpType : uint8_t { SQL = 1, XML = 2 };

class ENG_DumpWriter {
 public:
  virtual ~ENG_DumpWriter() = default;

  virtual void DumpDataBase(ENG_DataBase& database) = 0;
};

class ENG_DumpLoader {
 public:
  virtual ~ENG_DumpLoader() = default;

  // Creates the database first, unless it is open.
  virtual void Load(ENG_DataBase& database) = 0;
};

// Each gives null for a type that it has no class for.
struct ENG_DumpFactories {
  std::unique_ptr<ENG_DumpWriter> (*makeWriter)(std::string_view path, ENG_DumpType type) = nullptr;
  std::unique_ptr<ENG_DumpLoader> (*makeLoader)(std::string_view dumpPath,
                                                std::string_view newDataBasePath,
                                                ENG_DumpType type) = nullptr;
};

// Until this is called, no dump type is known.
void ENG_RegisterDumpFactories(const ENG_DumpFactories& factories);

}  // namespace korrindel
