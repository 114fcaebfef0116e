/*
 * Opens a dump for reading and hands out its bytes in sequence from a position kept here; Create
 * gives a loader for XML alone.
 */
#include "dump/dump_parser.h"

#include "dump/dump_xml_parser.h"
#include "kernel/file/system_call.h"

namespace korrindel {

std::unique_ptr<ENG_DumpLoader> ENG_DumpParser::Create(std::string_view dumpPath,
                                                       std::string_view newDataBasePath,
                                                       ENG_DumpType type) {
  if (type != ENG_DumpType::XML) return nullptr;
  return std::make_unique<ENG_DumpXMLParser>(dumpPath, newDataBasePath);
}

ENG_DumpParser::ENG_DumpParser(std::string_view dumpPath, std::string_view newDataBasePath)
    : mInputFile(KRN_CallSystem([&] { return platform::File::Open(std::string(dumpPath)); })),
      mNewDataBasePath(newDataBasePath) {}

size_t ENG_DumpParser::Read(MutableByteSpan buffer) {
  const size_t count = KRN_CallSystem([&] { return mInputFile.Read(mPosition, buffer); });
  // Reached only when the read did not throw, so a failed read leaves the position as it was.
  mPosition += count;
  return count;
}

}  // namespace korrindel
