// What the processor offers beyond the x86-64 baseline, asked once.
#pragma once

namespace plat {

// 256-bit integer words (AVX2); false off x86-64.
bool HasAvx2();

} // namespace plat
