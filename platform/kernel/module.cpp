// Modules: registration, names, exports, and libraries loaded from the program's own folder.
#include "platform/kernel/module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/kernel/ansi.h"
#include "platform/kernel/module_object.h"
#include "platform/kernel/resource_object.h"

namespace plat {

namespace {

// The folder libraries come from, for the process; empty until asked for or set by a test.
std::string& libraryFolder() {
  static std::string folder;
  return folder;
}

// Win16 error codes that LoadLibrary gives back (all 32 or less).
constexpr HINSTANCE kFileNotFound = 2;
constexpr HINSTANCE kOutOfMemory = 8;
constexpr HINSTANCE kInvalidLibrary = 11;

std::string_view BaseName(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The library file for a bare name in `folder`: the name itself, or else the one entry whose name
// matches it without regard to case (the platform's file names ignore case).
std::string LocateLibrary(const std::string& folder, const std::string& name) {
  std::string exact = folder + "/" + name;
  if (IsRegularFile(exact)) return exact;
  std::string found;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      if (AnsiEqualNoCase(e->d_name, name) && IsRegularFile(folder + "/" + e->d_name)) {
        found = folder + "/" + e->d_name;
        break;
      }
    }
    ::closedir(dir);
  }
  return found;
}

// Matches a resource name or type as the caller gives it against a table entry's.
bool MatchesName(LPCSTR wanted, const char* entryName, std::uint16_t entryId) {
  if (!wanted) return false;
  if (IS_INTRESOURCE(wanted))
    return !entryName && entryId == static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(wanted));
  if (wanted[0] == '#') {
    std::uint32_t id = 0;
    const char* p = wanted + 1;
    if (!*p) return false;
    for (; *p; ++p) {
      if (*p < '0' || *p > '9' || id > 0xFFFF) return false;
      id = id * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    return !entryName && id <= 0xFFFF && entryId == id;
  }
  return entryName && AnsiEqualNoCase(entryName, wanted);
}

} // namespace

Module::~Module() {
  for (HRSRC h : resourceHandles_)
    if (h) RemoveObject(h);
  if (library_) ::dlclose(library_);
}

HRSRC Module::ResourceHandle(int index) {
  if (index < 0 || index >= def_->resourceCount) return 0;
  if (resourceHandles_.empty()) resourceHandles_.assign(static_cast<std::size_t>(def_->resourceCount), 0);
  HRSRC& h = resourceHandles_[static_cast<std::size_t>(index)];
  // Found resources are not released by their finder, so they are not counted as live objects.
  if (!h) h = AddObject(std::make_unique<ResourceInfo>(handle, index), Kind::Resource, /*stock=*/true);
  return h;
}

int FindResourceIndex(const ModuleDef& def, LPCSTR name, LPCSTR type) {
  for (int i = 0; i < def.resourceCount; ++i) {
    const ResourceEntry& e = def.resources[i];
    if (MatchesName(type, e.typeName, e.typeId) && MatchesName(name, e.name, e.id)) return i;
  }
  return -1;
}

HINSTANCE RegisterModule(const ModuleDef& def, const std::string& path) {
  HINSTANCE h = AddObject(std::make_unique<Module>(def, path), Kind::Module);
  // Values of 32 or less mean failure to the platform's callers, so a module never gets one.
  while (h != 0 && h <= 32) {
    RemoveObject(h);
    h = AddObject(std::make_unique<Module>(def, path), Kind::Module);
  }
  return h;
}

void UnregisterModule(HINSTANCE instance) {
  if (Find<Module>(instance)) RemoveObject(instance);
}

const ModuleDef* FindModule(HINSTANCE instance) {
  Module* m = Find<Module>(instance);
  return m ? &m->Def() : nullptr;
}

const ResourceEntry* FindResourceEntry(HINSTANCE instance, LPCSTR name, LPCSTR type) {
  const ModuleDef* def = FindModule(instance);
  if (!def) return nullptr;
  int i = FindResourceIndex(*def, name, type);
  return i < 0 ? nullptr : &def->resources[i];
}

namespace {

// The running executable's path, or "" when the system does not say.
std::string SelfPath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

std::string ExecutablePath() {
  std::string path = SelfPath();
  return path.empty() ? "zub" : path;
}

std::string ProgramLibraryFolder() {
  std::string& folder = libraryFolder();
  if (folder.empty()) {
    std::string exe = SelfPath();
    if (!exe.empty()) {
      auto slash = exe.rfind('/');
      folder = slash == 0 ? "/" : exe.substr(0, slash);
    }
  }
  return folder;
}

void SetProgramLibraryFolder(const std::string& folder) { libraryFolder() = folder; }

} // namespace plat

using plat::Module;

HMODULE GetModuleHandle(LPCSTR name) {
  plat::Trace("GetModuleHandle", {}, IS_INTRESOURCE(name) ? nullptr : name);
  if (!name || IS_INTRESOURCE(name)) return 0;
  std::string_view wanted(name);
  for (std::uint16_t h : plat::HandlesOf(plat::Kind::Module)) {
    Module* m = plat::Find<Module>(h);
    std::string_view file = plat::BaseName(m->Path());
    std::string_view stem = file.substr(0, file.find('.'));
    if ((m->Def().name && plat::AnsiEqualNoCase(m->Def().name, wanted)) ||
        (!file.empty() && plat::AnsiEqualNoCase(file, wanted)) ||
        (!stem.empty() && plat::AnsiEqualNoCase(stem, wanted)))
      return h;
  }
  return 0;
}

short GetModuleFileName(HINSTANCE module, LPSTR buffer, short size) {
  plat::Trace("GetModuleFileName", {module, size});
  Module* m = plat::Find<Module>(module);
  if (!m || !buffer || size <= 0) return 0;
  std::size_t n = std::min(m->Path().size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, m->Path().data(), n);
  buffer[n] = '\0';
  return static_cast<short>(n);
}

FARPROC GetProcAddress(HINSTANCE module, LPCSTR name) {
  plat::Trace("GetProcAddress", {module}, IS_INTRESOURCE(name) ? nullptr : name);
  Module* m = plat::Find<Module>(module);
  if (!m || !name) return nullptr;
  const plat::ModuleDef& def = m->Def();
  for (int i = 0; i < def.exportCount; ++i) {
    const plat::ExportEntry& e = def.exports[i];
    bool match = IS_INTRESOURCE(name) ? e.ordinal == static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(name))
                                      : (e.name && std::strcmp(e.name, name) == 0);
    if (match) return e.proc;
  }
  return nullptr;
}

HINSTANCE LoadLibrary(LPCSTR name) {
  plat::Trace("LoadLibrary", {}, IS_INTRESOURCE(name) ? nullptr : name);
  if (!name || IS_INTRESOURCE(name)) return plat::kFileNotFound;
  std::string_view n(name);
  // A bare file name only: nothing is taken from the working directory or a search path.
  if (n.empty() || n == "." || n == ".." || n.find_first_of("/\\:") != std::string_view::npos)
    return plat::kFileNotFound;
  if (plat::ShouldFail("LoadLibrary")) return plat::kOutOfMemory;

  std::string folder = plat::ProgramLibraryFolder();
  if (folder.empty()) return plat::kFileNotFound;
  std::string path = plat::LocateLibrary(folder, std::string(n));
  if (path.empty()) return plat::kFileNotFound;

  for (std::uint16_t h : plat::HandlesOf(plat::Kind::Module)) {
    Module* m = plat::Find<Module>(h);
    if (m->Library() && m->Path() == path) {
      ++m->Loads();
      return h;
    }
  }

  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return plat::kInvalidLibrary;
  auto definition = reinterpret_cast<plat::ModuleDefinitionFn>(::dlsym(lib, plat::kModuleDefinitionSymbol));
  const plat::ModuleDef* def = definition ? definition() : nullptr;
  if (!def) {
    ::dlclose(lib);
    return plat::kInvalidLibrary;
  }
  HINSTANCE h = plat::RegisterModule(*def, path);
  if (!h) {
    ::dlclose(lib);
    return plat::kOutOfMemory;
  }
  Module* m = plat::Find<Module>(h);
  m->SetLibrary(lib);
  m->Loads() = 1;
  if (FARPROC init = GetProcAddress(h, "LibMain")) {
    if (!reinterpret_cast<BOOL (*)(HINSTANCE)>(init)(h)) { // the library refused to start
      plat::UnregisterModule(h);
      return plat::kInvalidLibrary;
    }
  }
  return h;
}

void FreeLibrary(HINSTANCE library) {
  plat::Trace("FreeLibrary", {library});
  Module* m = plat::Find<Module>(library);
  if (!m || !m->Library()) return; // only libraries that LoadLibrary brought in are unloaded
  if (--m->Loads() <= 0) plat::UnregisterModule(library);
}
