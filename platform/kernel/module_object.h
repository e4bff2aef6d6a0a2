// Module: one registered module (the program, a library loaded by LoadLibrary, or a table a test
// registered) behind its instance handle.
//
// It refers to the module's tables, remembers the file it came from, owns the dynamic library it
// was loaded from (closed when the module goes), counts LoadLibrary calls, and holds the handles
// FindResource gave out for its resources, which live exactly as long as the module.
#pragma once

#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/kernel/module.h"

namespace plat {

class Module : public Object {
public:
  static constexpr Kind kKind = Kind::Module;
  Module(const ModuleDef& def, std::string path) : def_(&def), path_(std::move(path)) {}
  ~Module() override;

  const ModuleDef& Def() const { return *def_; }
  const std::string& Path() const { return path_; }

  void* Library() const { return library_; }
  void SetLibrary(void* library) { library_ = library; }
  int& Loads() { return loads_; }

  // The FindResource handle of resource `index` of this module, made on first use (0: none left).
  HRSRC ResourceHandle(int index);

private:
  const ModuleDef* def_;
  std::string path_;
  void* library_ = nullptr;
  int loads_ = 0;
  std::vector<HRSRC> resourceHandles_;
};

// Index of the resource `name` of `type` in the module's table, or -1. Names and types are
// MAKEINTRESOURCE numbers, "#123", or names matched without regard to case.
int FindResourceIndex(const ModuleDef& def, LPCSTR name, LPCSTR type);

} // namespace plat
