// GDI's test seams: what its caches keep between calls, so that tests can hold them to their
// limits (platform/testing.h offers them with the rest).
#pragma once

#include "platform/core/object.h"

namespace plat::test {

CacheUse DecodedDibUse();   // pictures StretchDIBits keeps decoded
CacheUse PooledBitmapUse(); // pixels of deleted bitmaps kept for the next of the same size

} // namespace plat::test
