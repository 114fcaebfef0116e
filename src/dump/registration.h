#pragma once

namespace korrindel {

// Makes ENG_DataBase::Dump and LoadDump work from now on. Harmless when called again.
void ENG_RegisterDumps();

}  // namespace korrindel
