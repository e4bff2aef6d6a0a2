#include "platform/core/object.h"

#include <algorithm>
#include <map>
#include <new>
#include <unordered_map>

namespace plat {

namespace {

using detail::Slot;

// One handle space for every kind. Values run upwards and wrap, skipping live ones, so a released
// handle is not handed out again soon. Built before any other static object, so it outlives them;
// it lives for the process, not a run: what a run leaked stays counted after it, which is how a test
// sees the leak.
struct Table {
  std::vector<Slot> slots; // the whole space from the first handle given out
  std::uint16_t next = 1;
  Census census{};
  // Pieces kept by size (index: bytes / 16 - 1).
  struct Spare {
    void* at[kPiecesPerSize] = {};
    std::size_t count = 0;
  };
  Spare spare[kMaxPiece / 16] = {};
};

constinit Table g_table;

Table& table() { return g_table; }

struct Faults {
  struct Rule {
    int nth = 0;  // 0: always
    int seen = 0; // uses since the rule was set
  };
  std::map<std::string, Rule, std::less<>> rules;
  std::map<std::string, int, std::less<>> counts;
};

Faults& faults() {
  static Faults f;
  return f;
}

std::vector<TraceEntry>& traceLog() {
  static std::vector<TraceEntry> log;
  return log;
}

} // namespace



bool g_traceOn = false;

// Under the address sanitizer every piece goes back, so that a use after freeing is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepPieces = false;
#else
constexpr bool kKeepPieces = true;
#endif

void* TakePiece(std::size_t bytes) {
  const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + 15) & ~std::size_t{15};
  if (kKeepPieces && rounded <= kMaxPiece) {
    Table::Spare& s = table().spare[rounded / 16 - 1];
    if (s.count) return s.at[--s.count];
  }
  return ::operator new(rounded);
}

void GivePiece(void* piece, std::size_t bytes) noexcept {
  if (!piece) return;
  const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + 15) & ~std::size_t{15};
  if (kKeepPieces && rounded <= kMaxPiece) {
    Table::Spare& s = table().spare[rounded / 16 - 1];
    if (s.count < kPiecesPerSize) {
      s.at[s.count++] = piece;
      return;
    }
  }
  ::operator delete(piece);
}

const char* KindName(Kind kind) {
  static const char* const names[] = {"Memory", "Module", "Resource",     "Window",  "DC",   "Bitmap",
                                      "Brush",  "Pen",    "Font",         "Palette", "Icon", "Cursor",
                                      "Menu",   "Timer",  "ProcInstance", "Hook"};
  static_assert(sizeof(names) / sizeof(names[0]) == static_cast<std::size_t>(Kind::Count));
  return kind < Kind::Count ? names[static_cast<int>(kind)] : "?";
}

std::uint16_t AddObject(std::unique_ptr<Object> object, Kind kind, bool stock) {
  Table& t = table();
  for (int tries = 0; tries < 65535; ++tries) {
    std::uint16_t h = t.next;
    t.next = static_cast<std::uint16_t>(t.next == 65535 ? 1 : t.next + 1);
    if (h >= t.slots.size()) {
      // The whole space at once (512 kB): handles go round all of it (a saver's tick makes some
      // nine objects, some 160 a second), and a table grown to it on the way would grow for the
      // saver's first minutes, through copies that hold both sizes at once.
      t.slots.resize(65536);
      detail::g_slots = t.slots.data();
      detail::g_slotCount = t.slots.size();
    }
    if (!t.slots[h].object) {
      object->kind = kind;
      object->handle = h;
      object->stock = stock;
      t.slots[h].object = std::move(object);
      if (!stock) ++t.census[static_cast<std::size_t>(kind)];
      return h;
    }
  }
  return 0;
}

namespace detail {
Slot* g_slots = nullptr;
std::size_t g_slotCount = 0;
} // namespace detail

std::unique_ptr<Object> TakeObject(std::uint16_t handle) {
  Table& t = table();
  if (handle == 0 || handle >= t.slots.size() || !t.slots[handle].object) return nullptr;
  std::unique_ptr<Object> o = std::move(t.slots[handle].object);
  if (!o->stock) --t.census[static_cast<std::size_t>(o->kind)];
  return o;
}

// Taken out first: a destructor may release further objects.
void RemoveObject(std::uint16_t handle) { TakeObject(handle).reset(); }

std::vector<std::uint16_t> HandlesOf(Kind kind) {
  std::vector<std::uint16_t> out;
  Table& t = table();
  for (std::size_t h = 1; h < t.slots.size(); ++h)
    if (t.slots[h].object && t.slots[h].object->kind == kind) out.push_back(static_cast<std::uint16_t>(h));
  return out;
}

Census TakeCensus() { return table().census; }

void CensusAdjust(Kind kind, int delta) { table().census[static_cast<std::size_t>(kind)] += delta; }

std::string DescribeCensus(const Census& census) {
  std::string out;
  for (std::size_t k = 0; k < census.size(); ++k) {
    if (census[k] == 0) continue;
    if (!out.empty()) out += ' ';
    out += KindName(static_cast<Kind>(k));
    out += '=';
    out += std::to_string(census[k]);
  }
  return out.empty() ? "(none)" : out;
}

// Nothing is counted until a test first sets or clears faults: a run of the program pays one branch.
bool g_faultsInUse = false;

bool ShouldFail(std::string_view call) {
  if (!g_faultsInUse) return false;
  Faults& f = faults();
  auto c = f.counts.find(call);
  if (c == f.counts.end()) c = f.counts.emplace(std::string(call), 0).first;
  ++c->second;
  auto r = f.rules.find(call);
  if (r == f.rules.end()) return false;
  ++r->second.seen;
  return r->second.nth == 0 || r->second.seen == r->second.nth;
}

void TraceRecord(const char* call, std::initializer_list<long long> args, const char* text) {
  traceLog().push_back(TraceEntry{call, std::vector<long long>(args), text ? std::string(text) : std::string()});
}

} // namespace plat

namespace plat::test {

void FailCall(const std::string& call, int nth) {
  g_faultsInUse = true;
  faults().rules[call] = Faults::Rule{nth, 0};
}

void ClearFaults() {
  g_faultsInUse = true;
  faults().rules.clear();
  faults().counts.clear();
}


int CallCount(const std::string& call) {
  auto c = faults().counts.find(call);
  return c == faults().counts.end() ? 0 : c->second;
}

void TraceStart() {
  traceLog().clear();
  g_traceOn = true;
}

void TraceStop() { g_traceOn = false; }

const std::vector<TraceEntry>& TraceLog() { return traceLog(); }

std::vector<TraceEntry> TraceOf(const std::string& call) {
  std::vector<TraceEntry> out;
  for (const TraceEntry& e : traceLog())
    if (e.call == call) out.push_back(e);
  return out;
}

int TraceCount(const std::string& call) {
  int n = 0;
  for (const TraceEntry& e : traceLog()) n += e.call == call;
  return n;
}

} // namespace plat::test
