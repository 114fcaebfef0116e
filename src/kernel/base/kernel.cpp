/*
 * Sets up the languages, then the date format, and frees both in that same order.
 */
#include "kernel/base/kernel.h"

#include "kernel/text/date_time.h"
#include "kernel/text/language.h"

namespace korrindel {

void KRN_InitKernel() {
  KRN_InitLanguages();
  KRN_InitDateTimeFormat();
}

void KRN_ShutDownKernel() {
  KRN_DeleteLanguages();
  KRN_FreeDateTimeFormat();
}

}  // namespace korrindel
