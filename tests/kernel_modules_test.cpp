// Modules, exports, resources, the text table, and libraries loaded from the program's folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/core/object.h"
#include "platform/kernel/module.h"
#include "platform/testing.h"
#include "platform/win16.h"

namespace {

// Checks the platform's Win16 module calls, first against modules whose exports and resources are
// tables in this program, then against shared libraries compiled while the tests run. ModuleTest
// registers kModule before each test and unregisters it after, and the lookup, resource and string
// tests pass the handle it keeps in instance_. Live reads the count of live objects of one kind;
// both fixtures note it in SetUp and compare in TearDown, so a test that leaves a resource or
// library behind fails there. LibraryTest builds its libraries once for a suite and points the
// program's library folder at them for each test.
int Live(plat::Kind kind) { return plat::TakeCensus()[static_cast<std::size_t>(kind)]; }

// --- A module built here ------------------------------------------------------------------------

int g_penCalls = 0;
int g_penArgs = 0;
void RegisterPenApp(WORD flags, BOOL reg) {
  ++g_penCalls;
  // Packs both arguments into one number: flags 1 and reg 1 give 11, so a single comparison shows
  // that both came through the exported pointer.
  g_penArgs = flags * 10 + reg;
}
void Other() {}

const unsigned char kDib[] = {'B', 'M', 1, 2, 3, 4};
const unsigned char kNotADib[] = {'X', 'Y'};
const unsigned char kIcon[] = {0, 0, 1, 0, 1, 0};
// These are arrays, not pointers, so sizeof counts the text. kProtected takes 12 bytes with its
// zero and the table below stores 11, which leaves LoadString to add the terminator itself.
const char kProtected[] = "PWProtected";
const char kMismatch[] = "The values for New Password and Retype New Password do not match.\n\nTry again.";
const char kAbout[] = "about text";

// A row gives its type and then its name, each either as text or, with the text null, as a number.
// The rows point at the arrays above without copying them, so those must last as long as the
// table.
const plat::ResourceEntry kResources[] = {
    {"DIB", 0, nullptr, 101, kDib, sizeof kDib},
    {"DIB", 0, nullptr, 102, kNotADib, sizeof kNotADib},
    {nullptr, 3, nullptr, 100, kIcon, sizeof kIcon},
    {nullptr, 6, nullptr, 1000, reinterpret_cast<const unsigned char*>(kProtected), sizeof kProtected - 1},
    {nullptr, 6, nullptr, 1004, reinterpret_cast<const unsigned char*>(kMismatch), sizeof kMismatch - 1},
    {"TEXT", 0, "ABOUT", 0, reinterpret_cast<const unsigned char*>(kAbout), sizeof kAbout - 1},
};

// The ordinals 7 and 2 are neither in order nor next to each other, so a lookup that took the
// ordinal for a position in the table would fail.
const plat::ExportEntry kExports[] = {
    {"RegisterPenApp", 7, reinterpret_cast<FARPROC>(&RegisterPenApp)},
    {"Other", 2, reinterpret_cast<FARPROC>(&Other)},
};

// The counts 2 and 6 are written by hand and have to follow the two tables when rows are added or
// taken away.
const plat::ModuleDef kModule{"ZUBTEST", "SCRNSAVE :*ZUBTEST", kExports, 2, kResources, 6};
// Shares kResources with kModule. When a handle from one module is refused by the other, the cause
// is therefore the owner and not a missing resource.
const plat::ModuleDef kOtherModule{"OTHER", "", nullptr, 0, kResources, 6};

class ModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::test::ClearFaults();
    // Both counts are taken before the module is registered, because the module itself counts as a
    // live one. TearDown must unregister it first for the same reason.
    resources_ = Live(plat::Kind::Resource);
    modules_ = Live(plat::Kind::Module);
    instance_ = plat::RegisterModule(kModule, "/opt/zub/zubtest.scr");
    // Win16 reports failure through handle values of 32 or less, so only a larger one is a usable
    // instance.
    ASSERT_GT(instance_, 32);
  }
  void TearDown() override {
    plat::UnregisterModule(instance_);
    plat::test::ClearFaults();
    EXPECT_EQ(Live(plat::Kind::Resource), resources_) << "a loaded resource was not freed";
    EXPECT_EQ(Live(plat::Kind::Module), modules_);
  }
  HINSTANCE instance_ = 0;
  int resources_ = 0, modules_ = 0;
};

// The name is matched, without regard to case, against the name in the definition and against the
// last part of the registered path, extension included.
TEST_F(ModuleTest, FindsModuleByNameOrFileName) {
  EXPECT_EQ(GetModuleHandle("ZUBTEST"), instance_);
  EXPECT_EQ(GetModuleHandle("zubtest"), instance_);
  EXPECT_EQ(GetModuleHandle("zubtest.scr"), instance_);
  EXPECT_EQ(GetModuleHandle("NOSUCH"), 0);
  EXPECT_EQ(GetModuleHandle(nullptr), 0);
  // Compares addresses: the lookup hands back the registered definition itself, not a copy, so a
  // ModuleDef has to outlive its registration.
  EXPECT_EQ(plat::FindModule(instance_), &kModule);
  EXPECT_EQ(plat::FindModule(0), nullptr);
}

// The path has 20 characters and the result leaves out the zero. A buffer of 5 takes "/opt" and
// the zero, and the result is 4, the length stored and not the length wanted.
TEST_F(ModuleTest, ModuleFileNameIsCutToTheBuffer) {
  char buf[64];
  EXPECT_EQ(GetModuleFileName(instance_, buf, sizeof buf), 20);
  EXPECT_STREQ(buf, "/opt/zub/zubtest.scr");
  EXPECT_EQ(GetModuleFileName(instance_, buf, 5), 4);
  EXPECT_STREQ(buf, "/opt");
  EXPECT_EQ(GetModuleFileName(0, buf, sizeof buf), 0);
}

// MAKEINTRESOURCE puts a small number where the name pointer goes, which is how an ordinal is told
// from text. Case counts here, unlike in module names.
TEST_F(ModuleTest, ExportsByCaseSensitiveNameOrByOrdinal) {
  EXPECT_EQ(GetProcAddress(instance_, "RegisterPenApp"), reinterpret_cast<FARPROC>(&RegisterPenApp));
  EXPECT_EQ(GetProcAddress(instance_, MAKEINTRESOURCE(7)), reinterpret_cast<FARPROC>(&RegisterPenApp));
  EXPECT_EQ(GetProcAddress(instance_, MAKEINTRESOURCE(2)), reinterpret_cast<FARPROC>(&Other));
  EXPECT_EQ(GetProcAddress(instance_, "registerpenapp"), nullptr);
  EXPECT_EQ(GetProcAddress(instance_, "Missing"), nullptr);
  EXPECT_EQ(GetProcAddress(instance_, MAKEINTRESOURCE(3)), nullptr);
  EXPECT_EQ(GetProcAddress(0, "RegisterPenApp"), nullptr) << "no pen extension: module 0";
  g_penCalls = 0;
  // FARPROC carries no parameter list, so the pointer must be cast back to the function's exact
  // signature before the call.
  reinterpret_cast<void (*)(WORD, BOOL)>(GetProcAddress(instance_, "RegisterPenApp"))(1, 1);
  EXPECT_EQ(g_penCalls, 1);
  EXPECT_EQ(g_penArgs, 11);
}

TEST_F(ModuleTest, UnregisteredModuleIsStale) {
  HINSTANCE other = plat::RegisterModule(kOtherModule, "/opt/other");
  HRSRC found = FindResource(other, MAKEINTRESOURCE(101), "DIB");
  ASSERT_NE(found, 0);
  // The variables other and found keep their old values after this line, so the calls below offer
  // handles whose module has gone and expect 0 from each of them.
  plat::UnregisterModule(other);
  EXPECT_EQ(plat::FindModule(other), nullptr);
  EXPECT_EQ(GetModuleHandle("OTHER"), 0);
  EXPECT_EQ(FindResource(other, MAKEINTRESOURCE(101), "DIB"), 0);
  EXPECT_EQ(LoadResource(other, found), 0) << "its resource handles went with it";
  EXPECT_EQ(SizeofResource(other, found), 0u);
}

struct FindCase {
  // Becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* what;
  LPCSTR name;
  LPCSTR type;
  std::uint32_t size; // 0: not found
};

class FindResourceTest : public ModuleTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindResourceTest, MatchesNamesAndTypes) {
  const FindCase& c = GetParam();
  HRSRC r = FindResource(instance_, c.name, c.type);
  // Size 0 stands for "not found", so a resource that exists with no bytes could not be described
  // by this table.
  if (c.size == 0) {
    EXPECT_EQ(r, 0);
    return;
  }
  ASSERT_NE(r, 0);
  EXPECT_EQ(SizeofResource(instance_, r), c.size);
  EXPECT_EQ(FindResource(instance_, c.name, c.type), r) << "the same resource gives the same handle";
}

// Several refused rows pair an id that exists with a type it does not have, such as 101 with
// RT_BITMAP, to show that both must match. "#101" is read as the number 101, while "#10x" is not
// wholly a number and finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindResourceTest,
    ::testing::Values(FindCase{"DibById", MAKEINTRESOURCE(101), "DIB", sizeof kDib},
                      FindCase{"TypeNameIgnoresCase", MAKEINTRESOURCE(101), "dib", sizeof kDib},
                      FindCase{"IdAsHashText", "#101", "Dib", sizeof kDib},
                      FindCase{"IconByNumberedType", MAKEINTRESOURCE(100), RT_ICON, sizeof kIcon},
                      FindCase{"NamedResource", "about", "text", sizeof kAbout - 1},
                      FindCase{"NamedTypeIsNotANumberedOne", MAKEINTRESOURCE(101), RT_BITMAP, 0},
                      FindCase{"NumberedTypeIsNotANamedOne", MAKEINTRESOURCE(100), "DIB", 0},
                      FindCase{"TypeGivenAsTextOfItsNumber", MAKEINTRESOURCE(100), "#3", sizeof kIcon},
                      FindCase{"MissingId", MAKEINTRESOURCE(117), "DIB", 0},
                      FindCase{"NameIsNotAnId", "ABOUT", "DIB", 0}, FindCase{"BadHashText", "#10x", "DIB", 0},
                      FindCase{"NoName", nullptr, "DIB", 0}),
    [](const auto& info) { return std::string(info.param.what); });

// Finding leaves the census as it was, loading adds one and freeing takes it away. The variable
// loaded still holds the old value after the free, so the last two calls test a stale handle.
TEST_F(ModuleTest, LoadLockFreeGivesTheBytesAndCountsTheResource) {
  HRSRC found = FindResource(instance_, MAKEINTRESOURCE(101), "DIB");
  EXPECT_EQ(Live(plat::Kind::Resource), resources_) << "a found resource needs no freeing";
  HGLOBAL loaded = LoadResource(instance_, found);
  ASSERT_NE(loaded, 0);
  EXPECT_EQ(Live(plat::Kind::Resource), resources_ + 1);
  auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, kDib, sizeof kDib), 0);
  EXPECT_EQ(FreeResource(loaded), FALSE) << "0 means freed";
  EXPECT_EQ(Live(plat::Kind::Resource), resources_);
  EXPECT_NE(FreeResource(loaded), FALSE) << "a stale handle is refused";
  EXPECT_EQ(LockResource(loaded), nullptr);
}

TEST_F(ModuleTest, ResourceHandlesOfAnotherKindOrModuleAreRefused) {
  HINSTANCE other = plat::RegisterModule(kOtherModule, "/opt/other");
  HRSRC found = FindResource(instance_, MAKEINTRESOURCE(101), "DIB");
  EXPECT_EQ(LoadResource(other, found), 0) << "found in another module";
  EXPECT_EQ(SizeofResource(other, found), 0u);
  EXPECT_EQ(LockResource(found), nullptr) << "a found resource is not a loaded one";
  EXPECT_NE(FreeResource(found), FALSE);
  // A handle to global memory is a valid handle of the wrong kind, so being live is not enough for
  // the resource calls to accept it.
  HGLOBAL block = GlobalAlloc(GHND, 4);
  EXPECT_EQ(LockResource(block), nullptr) << "a memory block is not a resource";
  EXPECT_EQ(LoadResource(instance_, block), 0);
  GlobalFree(block);
  plat::UnregisterModule(other);
  // Both modules point at the same rows of kResources, so this shows that unregistering clears by
  // module and not by table.
  EXPECT_NE(FindResource(instance_, MAKEINTRESOURCE(101), "DIB"), 0) << "the other module's going leaves ours alone";
}

TEST_F(ModuleTest, InjectedResourceFailuresLeaveNothingBehind) {
  HRSRC found = FindResource(instance_, MAKEINTRESOURCE(101), "DIB");
  // The count of 1 makes just the next call fail: the LoadResource after it gives 0 and the one
  // after that succeeds. LockResource goes the same way below.
  plat::test::FailCall("LoadResource", 1);
  EXPECT_EQ(LoadResource(instance_, found), 0);
  EXPECT_EQ(Live(plat::Kind::Resource), resources_);
  HGLOBAL loaded = LoadResource(instance_, found);
  ASSERT_NE(loaded, 0);
  plat::test::FailCall("LockResource", 1);
  EXPECT_EQ(LockResource(loaded), nullptr);
  EXPECT_NE(LockResource(loaded), nullptr);
  EXPECT_EQ(FreeResource(loaded), FALSE);
}

struct StringCase {
  const char* what;
  UINT id;
  // The buffer's size with room for the zero, whereas count leaves the zero out.
  short size;
  const char* expected;
  short count;
};

class LoadStringTest : public ModuleTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(LoadStringTest, StoresAtMostSizeLessOneThenAZero) {
  const StringCase& c = GetParam();
  char buf[300];
  // The filler makes every written byte visible. For "PWPr" the zero goes to index 4, and index 5
  // must still hold '#'.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(LoadString(instance_, c.id, buf, c.size), c.count);
  EXPECT_STREQ(buf, c.expected);
  EXPECT_EQ(buf[std::strlen(c.expected) + 1], '#') << "nothing written after the zero";
}

// "PWProtected" has 11 letters, so 12 is the smallest size that holds it whole; 11 cuts it to 10
// letters, and 1 has room for the zero alone. A missing id still stores the zero, which leaves an
// empty string.
INSTANTIATE_TEST_SUITE_P(Cases, LoadStringTest,
                         ::testing::Values(StringCase{"Whole", 1000, 22, "PWProtected", 11},
                                           StringCase{"ExactFit", 1000, 12, "PWProtected", 11},
                                           StringCase{"CutByOne", 1000, 11, "PWProtecte", 10},
                                           StringCase{"Cut", 1000, 5, "PWPr", 4},
                                           StringCase{"OnlyTheZero", 1000, 1, "", 0},
                                           StringCase{"WithLineFeeds", 1004, 255, kMismatch, sizeof kMismatch - 1},
                                           StringCase{"Missing", 1001, 22, "", 0}),
                         [](const auto& info) { return std::string(info.param.what); });

// With size 0 there is no room even for the zero, so the old text stays. This differs from a
// missing id, which empties the buffer.
TEST_F(ModuleTest, LoadStringWithNoRoomWritesNothing) {
  char buf[4] = "abc";
  EXPECT_EQ(LoadString(instance_, 1000, buf, 0), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(LoadString(0, 1000, buf, 4), 0);
}

// --- Libraries --------------------------------------------------------------------------------

// Libraries built for these tests in a folder of their own, as the program's library folder.
class LibraryTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // A writable array, since mkdtemp puts the chosen name over the six X characters.
    char dir[] = "/tmp/zub-libs-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
    std::string src = folder_ + "/lib.cpp";
    // The stream is a temporary that closes at the end of this statement, so the whole source is
    // on disk before the compiler reads it.
    std::ofstream(src) << R"(#include "platform/kernel/module.h"
namespace {
int calls = 0;
BOOL LibMain(HINSTANCE) { ++calls; return LIBMAIN_RESULT; }
int LibMainCalls() { return calls; }
const plat::ExportEntry kExports[] = {{"LibMain", 1, reinterpret_cast<FARPROC>(&LibMain)},
                                      {"LibMainCalls", 2, reinterpret_cast<FARPROC>(&LibMainCalls)}};
const plat::ModuleDef kModule = {"FAKEPEN", "a test library", kExports, 2, nullptr, 0};
}
#ifndef NO_DEFINITION
extern "C" const plat::ModuleDef* ZubModuleDefinition() { return &kModule; }
#else
extern "C" int Unrelated() { return kModule.exportCount; }
#endif
)";
    // One source is built three ways. LIBMAIN_RESULT sets what LibMain returns, and NO_DEFINITION
    // leaves out ZubModuleDefinition, the function that hands over the module's definition.
    struct Build {
      const char* file;
      const char* flags;
    } builds[] = {{"fakepen.dll", "-DLIBMAIN_RESULT=1"},
                  {"refuse.dll", "-DLIBMAIN_RESULT=0"},
                  {"nodef.dll", "-DLIBMAIN_RESULT=1 -DNO_DEFINITION"}};
    for (const Build& b : builds) {
      // ZUB_SOURCE_DIR is a string literal that joins its neighbours at compile time. The tests
      // need a c++ command on the machine that runs them.
      std::string cmd = "c++ -std=c++20 -shared -fPIC -I" ZUB_SOURCE_DIR " " + std::string(b.flags) + " -o " + folder_ +
                        "/" + b.file + " " + src;
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Has a library's name but not its contents, so it can be found and then fails to load.
    std::ofstream(folder_ + "/junk.dll") << "not a library";
    ASSERT_EQ(mkdir((folder_ + "/sub").c_str(), 0700), 0);
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + folder_).c_str()); }

  void SetUp() override {
    plat::test::ClearFaults();
    // This setting belongs to the whole process, so TearDown has to reset it before tests that
    // expect another folder.
    plat::SetProgramLibraryFolder(folder_);
    modules_ = Live(plat::Kind::Module);
  }
  void TearDown() override {
    plat::SetProgramLibraryFolder("");
    plat::test::ClearFaults();
    EXPECT_EQ(Live(plat::Kind::Module), modules_) << "a library was left loaded";
  }

  // Gives -1 when the handle is stale or the export is missing, which cannot be confused with a
  // count. The counter lives in the library's own data and starts again from 0 when the library is
  // really unloaded.
  static int CallsOf(HINSTANCE lib) {
    FARPROC p = GetProcAddress(lib, "LibMainCalls");
    return p ? reinterpret_cast<int (*)()>(p)() : -1;
  }

  // Static because the suite's set-up runs before any fixture object exists. A derived suite
  // shares the variable and fills it with a folder of its own.
  static inline std::string folder_;
  int modules_ = 0;
};

TEST_F(LibraryTest, LoadsOnceCallsLibMainAndUnloadsAtTheLastFree) {
  HINSTANCE a = LoadLibrary("fakepen.dll");
  ASSERT_GT(a, 32);
  EXPECT_EQ(CallsOf(a), 1);
  EXPECT_EQ(plat::FindModule(a)->name, std::string("FAKEPEN"));
  char path[256];
  GetModuleFileName(a, path, sizeof path);
  EXPECT_EQ(std::string(path), folder_ + "/fakepen.dll");

  HINSTANCE b = LoadLibrary("FAKEPEN.DLL"); // the platform's file names ignore case
  EXPECT_EQ(b, a);
  EXPECT_EQ(CallsOf(a), 1) << "a second load starts nothing";
  EXPECT_EQ(Live(plat::Kind::Module), modules_ + 1) << "registered once";

  // Two loads need two frees: after this one the library still answers, and the next one makes its
  // handle stale.
  FreeLibrary(a);
  EXPECT_EQ(CallsOf(a), 1) << "still loaded once more";
  FreeLibrary(a);
  EXPECT_EQ(plat::FindModule(a), nullptr);
  EXPECT_EQ(GetProcAddress(a, "LibMainCalls"), nullptr) << "the handle is stale";
  FreeLibrary(a); // a stale handle is ignored

  HINSTANCE c = LoadLibrary("fakepen.dll");
  ASSERT_GT(c, 32);
  // A count of 1 and not 2 shows that the library's data was made anew, so the last free had
  // unloaded it.
  EXPECT_EQ(CallsOf(c), 1) << "unloaded and loaded afresh";
  FreeLibrary(c);
}

struct RefusedCase {
  const char* what;
  const char* name;
  HINSTANCE code; // 0: any value of 32 or less
};

class LibraryRefusedTest : public LibraryTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LibraryRefusedTest, GivesThirtyTwoOrLessAndRegistersNothing) {
  std::string name = GetParam().name;
  // The table of cases is built before the folder has a name, so the case carries the word FOLDER
  // and the real path goes in here.
  if (name.find("FOLDER") != std::string::npos) name.replace(name.find("FOLDER"), 6, folder_);
  HINSTANCE h = LoadLibrary(name.c_str());
  EXPECT_LE(h, 32);
  if (GetParam().code) {
    EXPECT_EQ(h, GetParam().code);
  }
}

// 2 is the Win16 code for a file not found. "FOLDER/fakepen.dll" and "sub/../fakepen.dll" both
// lead to a library that would load, so their refusal shows that a name with a path in it is
// turned away as such.
INSTANTIATE_TEST_SUITE_P(Cases, LibraryRefusedTest,
                         ::testing::Values(RefusedCase{"Missing", "kesabout.dll", 2}, RefusedCase{"Empty", "", 2},
                                           RefusedCase{"AbsolutePath", "FOLDER/fakepen.dll", 2},
                                           RefusedCase{"RelativePath", "./fakepen.dll", 2},
                                           RefusedCase{"SubFolder", "sub/../fakepen.dll", 2},
                                           RefusedCase{"BackslashPath", "sub\\..\\fakepen.dll", 2},
                                           RefusedCase{"Dot", ".", 2}, RefusedCase{"Folder", "sub", 2},
                                           RefusedCase{"NotALibrary", "junk.dll", 0},
                                           RefusedCase{"NoModuleDefinition", "nodef.dll", 0},
                                           RefusedCase{"LibMainRefuses", "refuse.dll", 0}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(LibraryTest, NeverLooksInTheWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  plat::SetProgramLibraryFolder(folder_ + "/sub"); // the library sits in the working directory only
  EXPECT_EQ(LoadLibrary("fakepen.dll"), 2);
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(LibraryTest, InjectedFailure) {
  plat::test::FailCall("LoadLibrary", 1);
  EXPECT_LE(LoadLibrary("fakepen.dll"), 32);
  HINSTANCE h = LoadLibrary("fakepen.dll");
  EXPECT_GT(h, 32);
  FreeLibrary(h);
}

// FreeLibrary drops only what LoadLibrary brought in; a module registered directly stays until
// UnregisterModule.
TEST_F(LibraryTest, ModulesNotLoadedAsLibrariesAreNotFreed) {
  HINSTANCE m = plat::RegisterModule(kModule, "/opt/zub/zubtest.scr");
  FreeLibrary(m);
  EXPECT_NE(plat::FindModule(m), nullptr);
  plat::UnregisterModule(m);
}

TEST(LibraryFolder, IsTheRunningProgramsOwnFolder) {
  plat::SetProgramLibraryFolder("");
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink writes no terminating zero, so the string is built from the length it returned.
  std::string path(exe, static_cast<std::size_t>(n));
  EXPECT_EQ(plat::ProgramLibraryFolder(), path.substr(0, path.rfind('/')));
}

} // namespace
