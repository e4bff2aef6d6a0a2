// The two kinds of resource handle.
//
// ResourceInfo is what FindResource gives: which resource of which module. Its owner module holds
// it and releases it with itself; nobody frees it, so it is not counted in the census.
// LoadedResource is what LoadResource gives: a copy of the resource's bytes, with a lock count,
// until FreeResource; it is counted, so a resource never freed shows as a leak.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/object.h"
#include "platform/win16.h"

namespace plat {

class ResourceInfo : public Object {
public:
  static constexpr Kind kKind = Kind::Resource;
  ResourceInfo(HINSTANCE module, int index) : module(module), index(index) {}
  HINSTANCE module;
  int index;
};

class LoadedResource : public Object {
public:
  static constexpr Kind kKind = Kind::Resource;
  explicit LoadedResource(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes;
  int locks = 0;
};

// The object behind a resource handle, if it is of that kind.
template <class T>
T* FindResourceObject(std::uint16_t handle) {
  return dynamic_cast<T*>(FindObject(handle, Kind::Resource));
}

} // namespace plat
