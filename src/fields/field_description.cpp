#include "fields/field_description.h"

#include "fields/blob/compressor.h"
#include "index/secondary/secondary_index.h"
#include "index/sort/sort_map.h"
#include "kernel/database/bit_set_file.h"

namespace korrindel {
namespace {

// What cannot be written now is lost either way; an owner who cares has flushed.
void CloseQuietly(KRN_File* file) {
  try {
    if (file && file->IsOpen()) file->Close();
  } catch (...) {
  }
}

}  // namespace

KRN_FieldDescription::KRN_FieldDescription(KRN_FieldFlags flags) : flags(flags) {}

KRN_FieldDescription::~KRN_FieldDescription() {
  for (KRN_File* file : GetFiles()) CloseQuietly(file);
  CloseQuietly(index.get());
  // A VarChar store refers to its reference file, and so must go first.
  valueFile.reset();
}

std::array<KRN_EmbededFile*, 3> KRN_FieldDescription::GetFiles() const {
  return {valueFile.get(), secondFile.get(), nullMap.get()};
}

}  // namespace korrindel
