// The platform's object tables and its test seams (fault injection, call trace, census).
//
// Every handle the platform gives out comes from one 16-bit handle space shared by all kinds, so a
// handle of the wrong kind, or one already released, is refused instead of dereferenced. Objects
// derive from plat::Object; the table owns them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class Kind : std::uint8_t {
  Memory,   // global memory blocks
  Module,   // program and library modules (instances)
  Resource, // loaded resources
  Window,
  DC,
  Bitmap,
  Brush,
  Pen,
  Font,
  Palette,
  Icon,
  Cursor,
  Menu,
  Timer,        // counted only (timer ids are not handles)
  ProcInstance, // counted only
  Hook,         // counted only
  Count
};

const char* KindName(Kind kind);

// Small pieces of memory as a run's objects free them, kept to serve the next ones of their size:
// a saver's tick makes and frees the same few records and buffers every time (two DCs, two
// bitmaps, two palettes, three memory blocks, the lists of runs and parts its surfaces work out),
// and takes them from here, not from the C library. Up to kPiecesPerSize of each size in steps of
// 16 bytes to kMaxPiece are kept, for the process (the handle table's own): at most 128 kB, some
// 3 kB in a saver. (bench/tick_allocs: a headless tick made 17 allocations without them and kept
// band memory, 1 with them, the headless screen's log of what it showed.)
constexpr std::size_t kMaxPiece = 512, kPiecesPerSize = 8;
void* TakePiece(std::size_t bytes);
void GivePiece(void* piece, std::size_t bytes) noexcept;

// An allocator of pieces, for a container that one of those records holds.
template <class T>
struct PieceAllocator {
  using value_type = T;
  PieceAllocator() = default;
  template <class U>
  PieceAllocator(const PieceAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(TakePiece(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { GivePiece(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PieceAllocator<U>&) const {
    return true;
  }
};

struct Object {
  virtual ~Object() = default;
  static void* operator new(std::size_t bytes) { return TakePiece(bytes); }
  static void operator delete(void* p, std::size_t bytes) noexcept { GivePiece(p, bytes); }
  Kind kind = Kind::Count;
  std::uint16_t handle = 0;
  bool stock = false; // stock objects live for the whole run and are not counted
};

namespace detail {
struct Slot {
  std::unique_ptr<Object> object;
};
// The table's slots, for the lookups below that every call makes: slot 0 is never used.
extern Slot* g_slots;
extern std::size_t g_slotCount;
} // namespace detail

// Adds an object and returns its handle, or 0 when the space is full. Freed handle values are not
// reused until the space wraps, so a stale handle stays invalid for a long time.
std::uint16_t AddObject(std::unique_ptr<Object> object, Kind kind, bool stock = false);
inline Object* FindAnyObject(std::uint16_t handle) { // any kind
  return handle < detail::g_slotCount ? detail::g_slots[handle].object.get() : nullptr;
}
inline Object* FindObject(std::uint16_t handle, Kind kind) {
  Object* o = FindAnyObject(handle);
  return o && o->kind == kind ? o : nullptr;
}
void RemoveObject(std::uint16_t handle); // destroys it
// Takes it out of the table without destroying it (for a record kept to serve again under a new
// handle); null when there is none.
std::unique_ptr<Object> TakeObject(std::uint16_t handle);
template <class T>
T* Find(std::uint16_t handle) {
  return static_cast<T*>(FindObject(handle, T::kKind));
}
// Objects of one kind, in handle order (for shutdown and tests).
std::vector<std::uint16_t> HandlesOf(Kind kind);

// Census: live objects per kind (stock objects excluded). Kinds without handles count through
// CensusAdjust.
using Census = std::array<int, static_cast<std::size_t>(Kind::Count)>;
Census TakeCensus();
void CensusAdjust(Kind kind, int delta);
std::string DescribeCensus(const Census& census); // "Memory=2 DC=1" (non-zero entries)

// Fault injection: a platform call asks ShouldFail(name) where its failure is one the saver handles.
// Names are the API names ("GlobalAlloc", "GlobalLock", "CreateWindowEx", ...).
bool ShouldFail(std::string_view call);

// Call trace: each public call records itself with its integer arguments (and its first string
// argument, if any). Recording is off unless a test turns it on, and then costs one branch.
struct TraceEntry {
  std::string call;
  std::vector<long long> args;
  std::string text;
};
extern bool g_traceOn;
void TraceRecord(const char* call, std::initializer_list<long long> args, const char* text = nullptr);
inline void Trace(const char* call, std::initializer_list<long long> args, const char* text = nullptr) {
  if (g_traceOn) TraceRecord(call, args, text);
}

} // namespace plat

// The seams' controls, for tests (platform/testing.h).
namespace plat::test {

// What a cache of the platform keeps between calls (platform/testing.h and each floor's seams header name the caches).
struct CacheUse {
  std::size_t entries = 0;
  std::size_t bytes = 0;
};

// Fault injection. FailCall("GlobalLock", 0): every use fails. FailCall("GlobalLock", 3): only the
// third use from now.
void FailCall(const std::string& call, int nth = 0);
void ClearFaults();
int CallCount(const std::string& call); // uses of a faultable call since the last ClearFaults (counted once
                                        // FailCall or ClearFaults has been called)

// Call trace.
void TraceStart(); // clears the log and turns recording on
void TraceStop();
const std::vector<TraceEntry>& TraceLog();
std::vector<TraceEntry> TraceOf(const std::string& call);
int TraceCount(const std::string& call);

} // namespace plat::test
