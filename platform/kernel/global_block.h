// GlobalBlock: one global memory block behind a 16-bit handle.
//
// It owns its bytes and its lock count and knows whether it is moveable. A locked block never moves:
// a re-allocation that would have to move it fails instead of leaving the holder of the pointer with
// a dangling address. Blocks are found again by the address of their bytes (GlobalHandle) in a list
// of the live blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/object.h"
#include "platform/win16.h"

namespace plat {

class GlobalBlock : public Object {
public:
  static constexpr Kind kKind = Kind::Memory;
  static constexpr std::uint32_t kMaxBytes = 16u << 20; // nothing the platform's programs need is bigger

  // Makes a block and gives it a handle; 0 when it cannot be had.
  static HGLOBAL Create(UINT flags, std::uint32_t bytes);
  ~GlobalBlock() override;
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;

  std::uint8_t* Bytes() { return bytes_; }
  std::uint32_t Size() const { return size_; }
  int LockCount() const { return locks_; }
  bool Moveable() const { return moveable_; }

  void* Lock();
  bool Unlock(); // true while still locked afterwards
  // New size; grown bytes are zeroed with GMEM_ZEROINIT. False when it cannot be done (the block
  // is left as it was).
  bool Resize(std::uint32_t bytes, UINT flags);

  // The live block whose bytes hold `address`, or none.
  static GlobalBlock* FromAddress(const void* address);

private:
  GlobalBlock(bool moveable) : moveable_(moveable) {}
  void Register();
  void Unregister();

  static GlobalBlock* live_;
  GlobalBlock* prev_ = nullptr;
  GlobalBlock* next_ = nullptr;
  std::uint8_t* bytes_ = nullptr; // capacity_ bytes from malloc
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  int locks_ = 0;
  bool moveable_ = false;
};

} // namespace plat
