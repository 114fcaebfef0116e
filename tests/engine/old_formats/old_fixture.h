// A small database in any of the formats that have a structure stream, and a place to open it in.

#pragma once

#include <cstdint>
#include <functional>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/old_formats/old_files.h"

namespace korrindel::test {

//   people (1)   age Long, indexed; name String(12), indexed; twice = age * 2; note Text;
//                home -> towns, cascade
//   staff (5)    a child of people, with grade Long
//   towns (2)    title String(8)
//   mayors       one to one between people and towns
OldDataBase MakeSample(uint16_t version, bool foreign = false);

// A closed TestEngine whose files are those of an old database.
class OldEngine : public TestEngine {
 public:
  explicit OldEngine(const OldDataBase& old) { Replace(old); }

  void Replace(const OldDataBase& old);
  // The format in the description file, read behind the back of the engine.
  uint16_t ReadVersion() const;

  // Lets the disk fill up at each write of the conversion in turn. The open must report that or get
  // through, and after the next one check() must find everything.
  void FillDiskAtEveryWrite(const OldDataBase& old, const std::function<void()>& check);
};

}  // namespace korrindel::test
