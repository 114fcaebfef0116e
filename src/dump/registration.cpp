/*
 * Hands the factories of the dump writer and loader to the engine.
 */
#include "dump/registration.h"

#include "dump/dump.h"
#include "dump/dump_parser.h"

namespace korrindel {

void ENG_RegisterDumps() {
  ENG_RegisterDumpFactories({.makeWriter = ENG_Dump::Create, .makeLoader = ENG_DumpParser::Create});
}

}  // namespace korrindel
