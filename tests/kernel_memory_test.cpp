// Global memory blocks and procedure instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/object.h"
#include "platform/kernel/module.h"
#include "platform/testing.h"
#include "platform/win16.h"

namespace {

// Runs the Win16-style global memory calls, hmemcpy and the procedure-instance calls, and checks
// their results against a census of live objects. Both fixtures clear injected faults and note the
// census before a test, then compare it again afterwards, so a test that forgets to free something
// fails in its own TearDown. Handles are the only way in: a pointer comes from a lock, is read or
// written while the lock is held, and is taken again after a re-allocation. The fault tests arm
// one named call, use it, and check that sizes and counts stay as they were.
int Live(plat::Kind kind) { return plat::TakeCensus()[static_cast<std::size_t>(kind)]; }

// Compares with a starting count instead of zero, so blocks that something else in the process
// already holds are not blamed on the test.
class MemoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::test::ClearFaults();
    before_ = Live(plat::Kind::Memory);
  }
  void TearDown() override {
    // An armed failure that a test did not use up would otherwise hit the next test's first
    // matching call.
    plat::test::ClearFaults();
    EXPECT_EQ(Live(plat::Kind::Memory), before_) << "a test left a block behind";
  }
  int before_ = 0;
};

TEST_F(MemoryTest, MoveableZeroFilledBlockHasItsExactSizeAndZeroes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 2152);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalSize(h), 2152u);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::count(p, p + 2152, 0), 2152);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(MemoryTest, LockCountRisesAndFallsWithEachLockAndUnlock) {
  HGLOBAL h = GlobalAlloc(GHND, 16);
  ASSERT_NE(h, 0);
  // The low byte of GlobalFlags is the lock count; the mask drops the other flag bits.
  EXPECT_EQ(GlobalFlags(h) & 0xFF, 0u);
  void* a = GlobalLock(h);
  void* b = GlobalLock(h);
  EXPECT_EQ(a, b);
  EXPECT_EQ(GlobalFlags(h) & 0xFF, 2u);
  // GlobalUnlock answers whether locks remain. From a count of 2 the three calls give non-zero, 0
  // and 0, and the count stops at 0 instead of wrapping round to 255.
  EXPECT_NE(GlobalUnlock(h), 0) << "still locked once";
  EXPECT_EQ(GlobalUnlock(h), 0) << "now unlocked";
  EXPECT_EQ(GlobalUnlock(h), 0) << "unlocking an unlocked block keeps the count at 0";
  EXPECT_EQ(GlobalFlags(h) & 0xFF, 0u);
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(MemoryTest, FixedBlockLocksLikeAMoveableOne) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(h, 0);
  ASSERT_NE(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFlags(h) & 0xFF, 1u);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(MemoryTest, LockedBlockIsNotFreed) {
  HGLOBAL h = GlobalAlloc(GHND, 8);
  ASSERT_NE(GlobalLock(h), nullptr);
  // GlobalFree returns the handle itself when it refuses and 0 when it has freed the block.
  EXPECT_EQ(GlobalFree(h), h);
  EXPECT_EQ(GlobalSize(h), 8u) << "the block is still there";
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(MemoryTest, ReAllocKeepsHandleAndContentsAndZeroesTheGrownPart) {
  HGLOBAL h = GlobalAlloc(GHND, 40);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  // The bytes run from 1 to 40, none of them zero, so a lost byte cannot pass for the zero fill
  // checked further down.
  for (int i = 0; i < 40; ++i) p[i] = static_cast<std::uint8_t>(i + 1);
  GlobalUnlock(h);
  ASSERT_EQ(GlobalReAlloc(h, 2152, GHND), h);
  EXPECT_EQ(GlobalSize(h), 2152u);
  // The block was unlocked while it grew and may have moved, so the earlier pointer no longer
  // counts.
  p = static_cast<std::uint8_t*>(GlobalLock(h));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(p[i], i + 1) << "byte " << i;
  EXPECT_EQ(std::count(p + 40, p + 2152, 0), 2152 - 40);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_F(MemoryTest, ShrinkThenGrowZeroesTheBytesThatComeBack) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  std::memset(p, 0xFF, 100);
  GlobalUnlock(h);
  // 100 bytes of 0xFF shrink to 10 and grow back to 100. The first 10 must survive and the other
  // 90 must read zero, which fails if growing merely uncovers the old bytes again.
  ASSERT_EQ(GlobalReAlloc(h, 10, GHND), h);
  ASSERT_EQ(GlobalReAlloc(h, 100, GHND), h);
  p = static_cast<std::uint8_t*>(GlobalLock(h));
  EXPECT_EQ(std::count(p, p + 10, 0xFF), 10);
  EXPECT_EQ(std::count(p + 10, p + 100, 0), 90);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_F(MemoryTest, LockedBlockDoesNotMoveUnderItsPointer) {
  HGLOBAL h = GlobalAlloc(GHND, 64);
  void* p = GlobalLock(h);
  // A refused re-allocation returns 0 and leaves the old handle, size and lock in force; here 64
  // bytes stay while 1 MB is asked for.
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GHND), 0) << "growing would move it";
  EXPECT_EQ(GlobalSize(h), 64u);
  EXPECT_EQ(GlobalReAlloc(h, 32, GHND), h) << "shrinking in place is fine";
  EXPECT_EQ(GlobalHandle(p), h);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_F(MemoryTest, AbsurdSizesAreRefused) {
  EXPECT_EQ(GlobalAlloc(GHND, 0), 0);
  // The largest block is 16 MB (16777216 bytes); this asks for one byte more.
  EXPECT_EQ(GlobalAlloc(GHND, (16u << 20) + 1), 0);
  // The highest 32-bit size: adding anything to it in 32 bits would wrap to a small number and
  // slip under the limit.
  EXPECT_EQ(GlobalAlloc(GHND, 0xFFFFFFFFu), 0);
  HGLOBAL h = GlobalAlloc(GHND, 16);
  EXPECT_EQ(GlobalReAlloc(h, (16u << 20) + 1, GHND), 0);
  EXPECT_EQ(GlobalReAlloc(h, 0x80000000u, GHND), 0);
  EXPECT_EQ(GlobalSize(h), 16u) << "a refused re-allocation leaves the block alone";
  GlobalFree(h);
}

TEST_F(MemoryTest, GlobalHandleFindsTheBlockFromAnyAddressInsideIt) {
  HGLOBAL a = GlobalAlloc(GHND, 100);
  HGLOBAL b = GlobalAlloc(GHND, 100);
  auto* pa = static_cast<std::uint8_t*>(GlobalLock(a));
  auto* pb = static_cast<std::uint8_t*>(GlobalLock(b));
  EXPECT_EQ(GlobalHandle(pa), a);
  // Offset 99 is the last byte of the 100, so the lookup covers the whole range and not just the
  // start.
  EXPECT_EQ(GlobalHandle(pa + 99), a);
  EXPECT_EQ(GlobalHandle(pb), b);
  int local = 0;
  EXPECT_EQ(GlobalHandle(&local), 0);
  EXPECT_EQ(GlobalHandle(nullptr), 0);
  GlobalUnlock(a);
  GlobalUnlock(b);
  GlobalFree(a);
  // Here pa is only a number to look up; nothing is read through it after the free.
  EXPECT_EQ(GlobalHandle(pa), 0) << "a freed block is no longer found";
  GlobalFree(b);
}

TEST_F(MemoryTest, GlobalHandleFollowsABlockThatMoved) {
  HGLOBAL h = GlobalAlloc(GHND, 16);
  auto* before = static_cast<std::uint8_t*>(GlobalLock(h));
  EXPECT_EQ(GlobalHandle(before + 15), h);
  EXPECT_EQ(GlobalHandle(before + 16), 0) << "just past the end";
  GlobalUnlock(h);
  ASSERT_EQ(GlobalReAlloc(h, 1 << 16, GHND), h);
  auto* after = static_cast<std::uint8_t*>(GlobalLock(h));
  ASSERT_NE(after, before) << "growing an unlocked block moves it";
  EXPECT_EQ(GlobalHandle(after), h);
  EXPECT_EQ(GlobalHandle(after + (1 << 16) - 1), h);
  EXPECT_EQ(GlobalHandle(before), 0) << "where it was is no block now";
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_F(MemoryTest, StaleAndForeignHandlesAreRefused) {
  HGLOBAL h = GlobalAlloc(GHND, 8);
  ASSERT_EQ(GlobalFree(h), 0);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalUnlock(h), 0);
  EXPECT_EQ(GlobalReAlloc(h, 16, GHND), 0);
  // Freeing a dead handle is reported like freeing a locked block: the handle comes back.
  EXPECT_EQ(GlobalFree(h), h);

  // A real, live handle of another kind, so a lookup that checks only whether the handle exists
  // would accept it.
  static const plat::ModuleDef def{"FOREIGN", "", nullptr, 0, nullptr, 0};
  HINSTANCE module = plat::RegisterModule(def, "/nowhere/foreign");
  ASSERT_NE(module, 0);
  EXPECT_EQ(GlobalLock(module), nullptr) << "a module is not a memory block";
  EXPECT_EQ(GlobalFree(module), module);
  EXPECT_EQ(GlobalSize(0), 0u);
  plat::UnregisterModule(module);
}

// A freed block's memory serves the next block of its size at once: the new block must still start
// as its flags say, and the old handle must stay dead.
TEST_F(MemoryTest, MemoryOfAFreedBlockComesBackInitialisedAsAskedAndTheOldHandleStaysDead) {
  // Blocks asked for without GMEM_ZEROINIT are expected to be filled with 0xCD, whether moveable
  // or fixed.
  struct Case {
    UINT flags;
    std::uint8_t expected;
  } cases[] = {{GMEM_MOVEABLE | GMEM_ZEROINIT, 0x00}, {GMEM_MOVEABLE, 0xCD}, {GMEM_FIXED, 0xCD}};
  for (DWORD bytes : {1u, 8u, 72u, 250u, 600u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "bytes " << bytes << " flags " << c.flags);
      HGLOBAL old = GlobalAlloc(c.flags, bytes);
      ASSERT_NE(old, 0);
      auto* p = static_cast<std::uint8_t*>(GlobalLock(old));
      // 0x5A is neither 0x00 nor 0xCD, so each byte left over from the old block lowers the count
      // below.
      std::memset(p, 0x5A, bytes);
      GlobalUnlock(old);
      ASSERT_EQ(GlobalFree(old), 0);
      HGLOBAL next = GlobalAlloc(c.flags, bytes);
      ASSERT_NE(next, 0);
      EXPECT_NE(next, old) << "a handle value is not given out again at once";
      EXPECT_EQ(GlobalLock(old), nullptr);
      EXPECT_EQ(GlobalSize(old), 0u);
      auto* q = static_cast<std::uint8_t*>(GlobalLock(next));
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(std::count(q, q + bytes, c.expected), static_cast<long>(bytes));
      EXPECT_EQ(GlobalHandle(q + bytes - 1), next);
      GlobalUnlock(next);
      GlobalFree(next);
    }
  }
}

struct FaultCase {
  const char* call;
};

// Takes the parameter through WithParamInterface because MemoryTest already brings in the gtest
// Test base, which TestWithParam would add a second time.
class MemoryFaultTest : public MemoryTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MemoryFaultTest, InjectedFailureChangesNothing) {
  HGLOBAL h = GlobalAlloc(GHND, 32);
  ASSERT_NE(h, 0);
  int blocks = Live(plat::Kind::Memory);
  // Armed after h exists, so the failure strikes the call under test and not the preparation. The
  // count of 1 lets the second GlobalAlloc below succeed.
  plat::test::FailCall(GetParam().call, 1);
  std::string call = GetParam().call;
  if (call == "GlobalAlloc") {
    EXPECT_EQ(GlobalAlloc(GHND, 32), 0);
    EXPECT_EQ(Live(plat::Kind::Memory), blocks);
    HGLOBAL second = GlobalAlloc(GHND, 32);
    EXPECT_NE(second, 0) << "only the first use fails";
    GlobalFree(second);
  } else if (call == "GlobalLock") {
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalFlags(h) & 0xFF, 0u) << "a failed lock does not count";
  } else {
    EXPECT_EQ(GlobalReAlloc(h, 64, GHND), 0);
    EXPECT_EQ(GlobalSize(h), 32u);
  }
  EXPECT_EQ(GlobalFree(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, MemoryFaultTest,
                         ::testing::Values(FaultCase{"GlobalAlloc"}, FaultCase{"GlobalLock"},
                                           FaultCase{"GlobalReAlloc"}),
                         [](const auto& info) { return std::string(info.param.call); });

TEST(Hmemcpy, CopiesAcrossSixtyFourKilobyteBoundaries) {
  std::vector<std::uint8_t> src(200000), dst(200000, 0);
  // i * 7 alone repeats every 256 bytes, so a copy that wrapped round at 64 KB would look right.
  // Adding i >> 16 makes the four 64 KB stretches of the 200000 bytes differ.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
  hmemcpy(dst.data(), src.data(), static_cast<LONG>(src.size()));
  EXPECT_EQ(dst, src);
  // The source is shifted by one byte, so copying even a single byte would change dst.
  hmemcpy(dst.data(), src.data() + 1, 0);
  EXPECT_EQ(dst, src) << "zero bytes copy nothing";
}

// --- Procedure instances ---------------------------------------------------------------------

void SomeProc() {}
void OtherProc() {}

class ProcInstanceTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::test::ClearFaults();
    instance_ = plat::RegisterModule(def_, "/nowhere/procs");
    before_ = Live(plat::Kind::ProcInstance);
  }
  void TearDown() override {
    plat::test::ClearFaults();
    EXPECT_EQ(Live(plat::Kind::ProcInstance), before_);
    plat::UnregisterModule(instance_);
  }
  static inline const plat::ModuleDef def_{"PROCS", "", nullptr, 0, nullptr, 0};
  HINSTANCE instance_ = 0;
  int before_ = 0;
};

TEST_F(ProcInstanceTest, EveryInstanceIsCountedUntilFreed) {
  // Two instances of one procedure count separately: three are made, freeing a and b leaves one,
  // and freeing b again must not take c's place in the count.
  FARPROC a = MakeProcInstance(&SomeProc, instance_);
  FARPROC b = MakeProcInstance(&SomeProc, instance_);
  FARPROC c = MakeProcInstance(&OtherProc, instance_);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Live(plat::Kind::ProcInstance), before_ + 3);
  a();
  FreeProcInstance(a);
  FreeProcInstance(b);
  EXPECT_EQ(Live(plat::Kind::ProcInstance), before_ + 1);
  FreeProcInstance(b); // freed twice: nothing more to give back
  EXPECT_EQ(Live(plat::Kind::ProcInstance), before_ + 1);
  FreeProcInstance(c);
}

TEST_F(ProcInstanceTest, UnknownValuesAreIgnoredWhenFreed) {
  FreeProcInstance(&OtherProc);
  FreeProcInstance(nullptr);
  EXPECT_EQ(Live(plat::Kind::ProcInstance), before_);
}

TEST_F(ProcInstanceTest, FaultAndBadInstanceGiveNone) {
  // The fault has to be cleared before the next two calls, or their null results would prove
  // nothing about the bad arguments.
  plat::test::FailCall("MakeProcInstance");
  EXPECT_EQ(MakeProcInstance(&SomeProc, instance_), nullptr);
  plat::test::ClearFaults();
  EXPECT_EQ(MakeProcInstance(&SomeProc, 0), nullptr) << "no module";
  EXPECT_EQ(MakeProcInstance(nullptr, instance_), nullptr);
  EXPECT_EQ(Live(plat::Kind::ProcInstance), before_);
}

} // namespace
