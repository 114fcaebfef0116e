// The loader of XML dumps. It makes one pass over the document, in three layers:
//
//   ENG_DumpXMLParser      feeds the file to expat, and keeps exceptions out of that
//   ENG_DumpXMLLoadState   knows what the elements mean
//   ENG_DumpRestorer       makes the tables, fields, records and links

#pragma once

#include <string_view>

#include "dump/dump_parser.h"

namespace korrindel {

class ENG_DumpXMLParser final : public ENG_DumpParser {
 public:
  ENG_DumpXMLParser(std::string_view dumpPath, std::string_view newDataBasePath)
      : ENG_DumpParser(dumpPath, newDataBasePath) {}

  // A document that is not well-formed raises expat's code, with its message and the position.
  // After any failure, what was loaded stays, the temporary fields are gone, and a database that
  // the load has created is closed.
  void Load(ENG_DataBase& database) override;
};

}  // namespace korrindel
