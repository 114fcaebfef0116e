// The records of the host classes and of the module methods.

#pragma once

#include <array>
#include <span>

#include "korrindel/host_abi.h"

namespace korrindel {

// A host without arrays does not get the last method, which takes one.
Zelp_ClassDefinition Zelp_DescribeDataBase(bool hostHasArrays);
Zelp_ClassDefinition Zelp_DescribeBaseObject();
Zelp_ClassDefinition Zelp_DescribeCursor();
Zelp_ClassDefinition Zelp_DescribeField();

// The typed field classes, each group in the order of registration.
std::array<Zelp_ClassDefinition, 12> Zelp_DescribeNumberFields();
std::array<Zelp_ClassDefinition, 4> Zelp_DescribeStringFields();
std::array<Zelp_ClassDefinition, 3> Zelp_DescribeDateTimeFields();
std::array<Zelp_ClassDefinition, 3> Zelp_DescribeBlobFields();
Zelp_ClassDefinition Zelp_DescribeObjectPtr();

std::span<const Zelp_MethodDefinition> Zelp_GetModuleMethods();

// The methods of KBaseObject that create, delete and retype fields.
std::array<Zelp_MethodDefinition, 32> Zelp_DescribeSchemaMethods();

}  // namespace korrindel
