// LoadDibResource over arbitrary resource bytes: it must never read outside the resource, and
// whatever it gives back draws and frees without leaving anything behind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/core/object.h"
#include "platform/kernel/module.h"
#include "sprite/sprite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so the sanitizer sees any read past the end.
  std::vector<unsigned char> bytes(data, data + size);
  plat::ResourceEntry entry{"DIB", 0, nullptr, 101, bytes.data(), static_cast<std::uint32_t>(bytes.size())};
  plat::ModuleDef def{"FUZZ", "fuzz", nullptr, 0, &entry, 1};
  plat::Census before = plat::TakeCensus();
  HINSTANCE instance = plat::RegisterModule(def, "fuzz");
  if (!instance) std::abort();

  HGLOBAL dib = LoadDibResource(instance, 101);
  if (dib) {
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 80, 80);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DrawDib(dc, dib, -7, 5, SRCPAINT);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    FreeDib(dib);
  }
  plat::UnregisterModule(instance);
  if (plat::TakeCensus() != before) std::abort();
  return 0;
}
