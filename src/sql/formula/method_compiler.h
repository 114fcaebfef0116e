#pragma once

namespace korrindel {

// Makes method fields compile their formulas from now on. Harmless when called again.
void ENG_RegisterFormulaCompiler();

}  // namespace korrindel
