// PNG files of surfaces (tests, documentation, recordings), written with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/surface.h"

namespace plat {

// RGB for opaque surfaces; RGBA when any pixel's bits 24-31 are set (icons). False on any I/O error.
bool WritePng(const Surface& s, const std::string& path);
// The same file's bytes, for callers that store or compare them. Empty when libpng fails.
std::vector<std::uint8_t> EncodePng(const Surface& s);

} // namespace plat
