// Modules: the program and each loaded library are a module with a name, a description, exports by
// ordinal and name, and a resource table. The tables are made at build time from a module-definition
// file and a resource script (tools/rc) and registered at start-up or by LoadLibrary.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win16.h"

namespace plat {

struct ResourceEntry {
  const char* typeName; // a type given by name ("DIB"), or nullptr
  std::uint16_t typeId; // a type given by number (RT_ICON, RT_DIALOG, RT_STRING), 0 when named
  const char* name;     // a resource given by name, or nullptr
  std::uint16_t id;     // a resource given by number, 0 when named
  const unsigned char* data;
  std::uint32_t size;
};

struct ExportEntry {
  const char* name;
  std::uint16_t ordinal;
  FARPROC proc;
};

struct ModuleDef {
  const char* name;        // "ZUB"
  const char* description; // "SCRNSAVE :*ZUB"
  const ExportEntry* exports;
  int exportCount;
  const ResourceEntry* resources;
  int resourceCount;
};

// Registers a module; returns its instance handle (above 32), or 0. `path` is the file it came from.
HINSTANCE RegisterModule(const ModuleDef& def, const std::string& path);
void UnregisterModule(HINSTANCE instance);
const ModuleDef* FindModule(HINSTANCE instance);
const ResourceEntry* FindResourceEntry(HINSTANCE instance, LPCSTR name, LPCSTR type);

// A library built by the project exports this symbol (extern "C"); LoadLibrary registers what it
// returns and then calls the module's export "LibMain" (ordinal or name), if any, with the instance:
//   BOOL LibMain(HINSTANCE instance)
using ModuleDefinitionFn = const ModuleDef* (*)();
constexpr const char* kModuleDefinitionSymbol = "ZubModuleDefinition";

// The running executable's path (the program module's file), "zub" when the system does not say.
std::string ExecutablePath();
// The folder the program's libraries are loaded from: the running executable's own folder.
std::string ProgramLibraryFolder();
void SetProgramLibraryFolder(const std::string& folder); // tests

} // namespace plat
