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

#include <sanitizer/asan_interface.h> // poisoning is a no-op outside AddressSanitizer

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

// Memory for small things that a program makes and frees over and over (a work buffer's DC and
// bitmap, a palette for one draw, a small block): freed pieces are kept by size for the next of
// that size, a few of each, so a frame costs no heap call for them. Larger pieces go to the heap.
// TakeMemory and TryTakeMemory are below.
void GiveMemory(void* memory, std::size_t bytes); // `bytes` as taken; null is ignored

namespace detail {
// Freed small pieces by size class, the pointers kept beside them rather than inside, so that a
// kept piece can stay poisoned under AddressSanitizer and a use after free is still caught.
struct SmallMemory {
  static constexpr std::size_t kGrain = 16;
  static constexpr std::size_t kClasses = 16; // pieces up to 256 bytes
  static constexpr std::size_t kPerClass = 16;
  static constexpr std::size_t kLargest = kGrain * kClasses;
  static constexpr std::size_t ClassOf(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGrain; }
  static constexpr std::size_t ClassBytes(std::size_t c) { return (c + 1) * kGrain; }

  void* kept[kClasses][kPerClass];
  std::size_t count[kClasses];
};
extern SmallMemory g_small;
void* TakeFresh(std::size_t bytes, bool mayThrow);

// The common case inline: a kept piece of the size asked for.
inline void* TakeKept(std::size_t bytes) {
  if (bytes > SmallMemory::kLargest) return nullptr;
  const std::size_t c = SmallMemory::ClassOf(bytes);
  std::size_t& n = g_small.count[c];
  if (n == 0) return nullptr;
  void* p = g_small.kept[c][--n];
  ASAN_UNPOISON_MEMORY_REGION(p, SmallMemory::ClassBytes(c));
  return p;
}
} // namespace detail

// Never null: throws like operator new.
inline void* TakeMemory(std::size_t bytes) {
  void* p = detail::TakeKept(bytes);
  return p ? p : detail::TakeFresh(bytes, true);
}
// Null when the memory cannot be had.
inline void* TryTakeMemory(std::size_t bytes) {
  void* p = detail::TakeKept(bytes);
  return p ? p : detail::TakeFresh(bytes, false);
}

// A standard allocator over the memory above, for the short-lived containers of objects.
template <class T>
struct SmallAllocator {
  using value_type = T;
  SmallAllocator() = default;
  template <class U>
  SmallAllocator(const SmallAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(TakeMemory(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { GiveMemory(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const SmallAllocator<U>&) const {
    return true;
  }
};

struct Object {
  virtual ~Object() = default;
  // Every kind of object comes from the memory above: handles are made and deleted per frame.
  static void* operator new(std::size_t bytes) { return TakeMemory(bytes); }
  static void operator delete(void* memory, std::size_t bytes) { GiveMemory(memory, bytes); }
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

// What a cache of the platform keeps between calls (platform/testing.h names the caches).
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
