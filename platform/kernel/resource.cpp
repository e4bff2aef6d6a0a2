// Resources: finding, loading, locking and freeing them, and the text table.
#include <cstring>

#include "platform/kernel/module.h"
#include "platform/kernel/module_object.h"
#include "platform/kernel/resource_object.h"

using plat::FindResourceObject;
using plat::LoadedResource;
using plat::Module;
using plat::ResourceInfo;

namespace {

// Both kinds of handle share Kind::Resource, so the typed lookup is what turns away a LoadResource
// handle here. A handle also counts only together with the module it was found in; any other
// instance gives null, as does a module that is no longer found.
const plat::ResourceEntry* EntryOf(HINSTANCE instance, HRSRC resource) {
  ResourceInfo* info = FindResourceObject<ResourceInfo>(resource);
  if (!info || info->module != instance) return nullptr;
  const plat::ModuleDef* def = plat::FindModule(instance);
  return def ? &def->resources[info->index] : nullptr;
}

} // namespace

HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
  // A numeric name is traced as its number, with the type as text if that is a string; a string
  // name is traced as -1 and its text.
  plat::Trace("FindResource",
              {instance, IS_INTRESOURCE(name) ? static_cast<long long>(reinterpret_cast<std::uintptr_t>(name)) : -1},
              IS_INTRESOURCE(name) ? (IS_INTRESOURCE(type) ? nullptr : type) : name);
  Module* m = plat::Find<Module>(instance);
  if (!m) return 0;
  int index = plat::FindResourceIndex(m->Def(), name, type);
  return index < 0 ? 0 : m->ResourceHandle(index);
}

HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource) {
  plat::Trace("LoadResource", {instance, resource});
  const plat::ResourceEntry* e = EntryOf(instance, resource);
  if (!e || plat::ShouldFail("LoadResource")) return 0;
  // Each load makes its own copy, so writing through the locked pointer leaves the module's data
  // as it was.
  std::vector<std::uint8_t> bytes(e->data, e->data + e->size);
  return plat::AddObject(std::make_unique<LoadedResource>(std::move(bytes)), plat::Kind::Resource);
}

LPVOID LockResource(HGLOBAL resource) {
  plat::Trace("LockResource", {resource});
  LoadedResource* r = FindResourceObject<LoadedResource>(resource);
  if (!r || plat::ShouldFail("LockResource")) return nullptr;
  // The address stays good until FreeResource, whatever the count. For an empty vector data() may
  // be null, which a caller would take for a failed lock.
  ++r->locks;
  // An empty resource still locks to a valid address.
  return r->bytes.empty() ? static_cast<void*>(&r->locks) : r->bytes.data();
}

// As on the platform: 0 when the resource was freed, nonzero when the handle was not one.
BOOL FreeResource(HGLOBAL resource) {
  plat::Trace("FreeResource", {resource});
  // A FindResource handle ends here too: its object is a ResourceInfo, which belongs to the module
  // and must not be removed.
  if (!FindResourceObject<LoadedResource>(resource)) return TRUE;
  plat::RemoveObject(resource);
  return FALSE;
}

DWORD SizeofResource(HINSTANCE instance, HRSRC resource) {
  plat::Trace("SizeofResource", {instance, resource});
  const plat::ResourceEntry* e = EntryOf(instance, resource);
  return e ? e->size : 0;
}

short LoadString(HINSTANCE instance, UINT id, LPSTR buffer, short size) {
  plat::Trace("LoadString", {instance, id, size});
  if (!buffer || size <= 0) return 0;
  // Cleared before the lookup, so a missing string leaves an empty text rather than the old one.
  buffer[0] = '\0';
  const plat::ResourceEntry* e = plat::FindResourceEntry(instance, MAKEINTRESOURCE(id), RT_STRING);
  if (!e) return 0;
  const char* text = reinterpret_cast<const char*>(e->data);
  // With size 5, "Settings" gives "Sett" plus the zero, and 4 is returned.
  std::size_t n = 0;
  while (n < e->size && text[n] && n < static_cast<std::size_t>(size - 1)) ++n;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<short>(n);
}
