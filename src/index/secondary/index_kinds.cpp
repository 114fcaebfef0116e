/*
 * Each constructor tells the base class whether keys are unique, then gives it the page object for
 * the layout of that kind.
 */
#include "index/secondary/index_kinds.h"

#include <memory>

#include "index/page/adressed_page.h"
#include "index/page/counted_page.h"
#include "index/page/string_page.h"
#include "index/page/unique_page.h"

namespace korrindel {

KRN_SXUnique::KRN_SXUnique(uint16_t ordinal, KRN_BaseField& field)
    : KRN_SecondaryIndex(ordinal, field, /*unique=*/true) {
  // The page takes a reference to the index, so it is made in the body, once the base class is
  // constructed.
  SetPage(std::make_unique<KRN_UniquePage>(*this));
}

KRN_SXNotUnique::KRN_SXNotUnique(uint16_t ordinal, KRN_BaseField& field)
    : KRN_SecondaryIndex(ordinal, field, /*unique=*/false) {
  SetPage(std::make_unique<KRN_CountedPage>(*this));
}

KRN_SXString::KRN_SXString(uint16_t ordinal, KRN_BaseField& field, bool unique)
    : KRN_SecondaryIndex(ordinal, field, unique) {
  SetPage(std::make_unique<KRN_StringPage>(*this));
}

KRN_SXOnBYTE::KRN_SXOnBYTE(uint16_t ordinal, KRN_BaseField& field)
    : KRN_SecondaryIndex(ordinal, field, /*unique=*/false) {
  SetPage(std::make_unique<KRN_AdressedPage>(*this));
}

}  // namespace korrindel
