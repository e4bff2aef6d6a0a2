// Writes the C++ source of a module's tables: its resources as byte arrays, its exports, and the
// function through which the platform finds them (plat::ProgramModule for a program,
// ZubModuleDefinition for a library).
#pragma once

#include <string>
#include <vector>

#include "tools/rc/definition.h"
#include "tools/rc/script.h"

namespace rc {

std::string EmitModule(const ModuleDefinition& def, const std::vector<Resource>& resources, const std::string& header,
                       const std::string& sources);

} // namespace rc
