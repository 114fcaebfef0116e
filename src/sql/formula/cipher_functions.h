// ENCODE(s, key) and DECODE(s, key): Blowfish, block by block. An empty key gives NULL.
//
// The string form processes the whole blocks of the text. The buffer form fills the text up with
// zeros to the length of the buffer and processes the whole blocks of that; the value is as long as
// s, and the rest is its overhang. A String field sees both, which is what lets it be deciphered.

#pragma once

#include "sql/formula/item.h"

namespace korrindel {

ENG_ItemPtr ENG_MakeEncode(ENG_ItemList arguments);
ENG_ItemPtr ENG_MakeDecode(ENG_ItemList arguments);

}  // namespace korrindel
