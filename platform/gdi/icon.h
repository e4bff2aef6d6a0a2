// Icons: 32 x 32 pictures with a mask, from RT_ICON resources holding a whole .ico file, or the
// platform's own stock icons drawn at start. Pixels are 0xAARRGGBB with alpha 0 or 255.
//
// An icon belongs to its module (or, for the stock ones, to the platform) for the whole run, as
// on the 16-bit platform: LoadIcon hands out the same handle for the same resource, the census
// does not count it, and DestroyIcon leaves it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/core/object.h"
#include "platform/core/surface.h"
#include "platform/win16.h"

namespace plat {

class Icon : public Object {
public:
  static constexpr Kind kKind = Kind::Icon;
  explicit Icon(Surface p) : pixels(std::move(p)) {}
  Surface pixels;
};

// The 32 x 32 image of an .ico file (1, 4, 8, 24 or 32 bits per pixel); none when the data is
// truncated, malformed, or has no 32 x 32 image.
std::optional<Surface> ParseIco(const std::uint8_t* data, std::size_t size);

// The stock icon for IDI_APPLICATION .. IDI_ASTERISK, drawn procedurally; none for another id.
std::optional<Surface> DrawStockIcon(WORD id);

} // namespace plat
