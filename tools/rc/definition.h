// ModuleDefinition: what a module-definition (.def) file says about a module.
//
//   NAME ZUB                  a program (or LIBRARY NAME for a library)
//   DESCRIPTION 'text'
//   EXPORTS
//     SYMBOL @ordinal         one line each; without @ordinal the next free one is given
// ";" starts a comment. EXETYPE, STUB, CODE, DATA, HEAPSIZE, STACKSIZE, SEGMENTS, PROTMODE lines
// are accepted and mean nothing here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

struct Export {
  std::string symbol;
  std::uint16_t ordinal = 0;
};

struct ModuleDefinition {
  bool library = false;
  std::string name;
  std::string description;
  std::vector<Export> exports;
};

ModuleDefinition ParseDefinition(const std::string& path);

} // namespace rc
