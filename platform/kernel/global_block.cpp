#include "platform/kernel/global_block.h"

#include <cstring>
#include <cstdlib>

namespace plat {

namespace {

// Bytes that were never zeroed get a pattern, so a reader that relies on zero-fill without asking
// for it shows up at once.
constexpr std::uint8_t kUninitialised = 0xCD;

// Small blocks' bytes are pieces (platform/core/object.h): a saver's tick frees and makes the same
// few small blocks every time.
std::uint8_t* NewBytes(std::uint32_t bytes) {
  if (bytes <= kMaxPiece) return static_cast<std::uint8_t*>(TakePiece(bytes));
  return static_cast<std::uint8_t*>(std::malloc(bytes));
}
void FreeBytes(std::uint8_t* bytes, std::uint32_t capacity) {
  if (capacity <= kMaxPiece)
    GivePiece(bytes, capacity);
  else
    std::free(bytes);
}

} // namespace

// The live blocks, linked through themselves: making and freeing a block costs no allocation of its
// own, and only GlobalHandle walks the list. Kept for the process, like the handle table that owns
// them (a block a run leaked stays in both).
GlobalBlock* GlobalBlock::live_ = nullptr;

HGLOBAL GlobalBlock::Create(UINT flags, std::uint32_t bytes) {
  if (bytes == 0 || bytes > kMaxBytes) return 0;
  std::unique_ptr<GlobalBlock> block(new GlobalBlock((flags & GMEM_MOVEABLE) != 0));
  block->bytes_ = NewBytes(bytes);
  if (!block->bytes_) return 0;
  std::memset(block->bytes_, (flags & GMEM_ZEROINIT) ? 0 : kUninitialised, bytes);
  block->size_ = block->capacity_ = bytes;
  GlobalBlock* raw = block.get();
  HGLOBAL handle = AddObject(std::move(block), kKind);
  if (handle) raw->Register();
  return handle;
}

GlobalBlock::~GlobalBlock() {
  Unregister();
  FreeBytes(bytes_, capacity_);
}

void GlobalBlock::Register() {
  next_ = live_;
  if (live_) live_->prev_ = this;
  live_ = this;
}

void GlobalBlock::Unregister() {
  if (prev_)
    prev_->next_ = next_;
  else if (live_ == this)
    live_ = next_;
  else
    return; // never registered
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
}

void* GlobalBlock::Lock() {
  if (locks_ == 0xFF) return nullptr; // the count is a byte
  ++locks_;
  return bytes_;
}

bool GlobalBlock::Unlock() {
  if (locks_ > 0) --locks_;
  return locks_ > 0;
}

bool GlobalBlock::Resize(std::uint32_t bytes, UINT flags) {
  if (bytes == 0 || bytes > kMaxBytes) return false;
  if (bytes > capacity_) {
    if (locks_ > 0) return false; // it would have to move under a live pointer
    std::uint8_t* grown = NewBytes(bytes);
    if (!grown) return false;
    std::memcpy(grown, bytes_, size_);
    FreeBytes(bytes_, capacity_);
    bytes_ = grown;
    capacity_ = bytes;
  }
  if (bytes > size_) std::memset(bytes_ + size_, (flags & GMEM_ZEROINIT) ? 0 : kUninitialised, bytes - size_);
  size_ = bytes;
  return true;
}

GlobalBlock* GlobalBlock::FromAddress(const void* address) {
  // Compared as integers: the address may lie in no block at all.
  const auto p = reinterpret_cast<std::uintptr_t>(address);
  for (GlobalBlock* block = live_; block; block = block->next_) {
    const auto start = reinterpret_cast<std::uintptr_t>(block->bytes_);
    if (p >= start && p - start < block->size_) return block;
  }
  return nullptr;
}

} // namespace plat

using plat::GlobalBlock;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
  plat::Trace("GlobalAlloc", {flags, bytes});
  if (plat::ShouldFail("GlobalAlloc")) return 0;
  return GlobalBlock::Create(flags, bytes);
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags) {
  plat::Trace("GlobalReAlloc", {mem, bytes, flags});
  GlobalBlock* block = plat::Find<GlobalBlock>(mem);
  if (!block) return 0;
  if (flags & GMEM_MODIFY) return mem; // only the flags change, and no flag changes anything here
  if (plat::ShouldFail("GlobalReAlloc")) return 0;
  return block->Resize(bytes, flags) ? mem : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  plat::Trace("GlobalFree", {mem});
  GlobalBlock* block = plat::Find<GlobalBlock>(mem);
  if (!block || block->LockCount() > 0) return mem; // a locked block is not freed
  plat::RemoveObject(mem);
  return 0;
}

LPVOID GlobalLock(HGLOBAL mem) {
  plat::Trace("GlobalLock", {mem});
  GlobalBlock* block = plat::Find<GlobalBlock>(mem);
  if (!block || plat::ShouldFail("GlobalLock")) return nullptr;
  return block->Lock();
}

BOOL GlobalUnlock(HGLOBAL mem) {
  plat::Trace("GlobalUnlock", {mem});
  GlobalBlock* block = plat::Find<GlobalBlock>(mem);
  return block && block->Unlock();
}

HGLOBAL GlobalHandle(const void* lockedAddress) {
  plat::Trace("GlobalHandle", {static_cast<long long>(reinterpret_cast<std::uintptr_t>(lockedAddress))});
  if (!lockedAddress) return 0;
  GlobalBlock* block = GlobalBlock::FromAddress(lockedAddress);
  return block ? block->handle : 0;
}

DWORD GlobalSize(HGLOBAL mem) {
  plat::Trace("GlobalSize", {mem});
  GlobalBlock* block = plat::Find<GlobalBlock>(mem);
  return block ? block->Size() : 0;
}

UINT GlobalFlags(HGLOBAL mem) {
  plat::Trace("GlobalFlags", {mem});
  GlobalBlock* block = plat::Find<GlobalBlock>(mem);
  return block ? static_cast<UINT>(block->LockCount() & 0xFF) : 0;
}

void hmemcpy(void* dst, const void* src, LONG bytes) {
  plat::Trace("hmemcpy", {bytes});
  if (bytes > 0 && dst && src) std::memmove(dst, src, static_cast<std::size_t>(bytes));
}
