// Start-up and shut-down of the kernel's process-wide state.

#pragma once

namespace korrindel {

// Makes the default language and reads the default date format. Harmless when called again.
void KRN_InitKernel();

// Frees what start-up and later use have gathered. The kernel can be started again.
void KRN_ShutDownKernel();

}  // namespace korrindel
