// Dialog templates in their binary form, and the resource compiler: a fixture script compiled and
// read back, its error messages, and the program's own resources checked against their tables.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/kernel/dialog_template.h"

namespace {

using plat::DialogItem;
using plat::DialogTemplate;

// A file that cannot be opened reads as an empty string instead of failing, so a wrong path shows
// up later, as a mismatch in whatever the text is compared with.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fields are checked with EXPECT, so one run reports every field that differs. The `what` text
// goes into each failure message through SCOPED_TRACE, which tells apart dialogs compared in a
// loop.
void ExpectSameDialog(const DialogTemplate& got, const DialogTemplate& want, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(got.style, want.style);
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.cx, want.cx);
  EXPECT_EQ(got.cy, want.cy);
  EXPECT_EQ(got.menu, want.menu);
  EXPECT_EQ(got.className, want.className);
  EXPECT_EQ(got.caption, want.caption);
  EXPECT_EQ(got.pointSize, want.pointSize);
  EXPECT_EQ(got.face, want.face);
  // This check is fatal because the loop below indexes `got.items` by the length of `want.items`.
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(got.items.size(), want.items.size());
  for (std::size_t i = 0; i < want.items.size(); ++i) {
    // Controls are numbered from one in the trace, so "control 1" is items[0].
    SCOPED_TRACE("control " + std::to_string(i + 1));
    const DialogItem &g = got.items[i], &w = want.items[i];
    EXPECT_EQ(g.id, w.id);
    EXPECT_EQ(g.className, w.className);
    EXPECT_EQ(g.text, w.text);
    EXPECT_EQ(g.style, w.style);
    EXPECT_EQ(g.x, w.x);
    EXPECT_EQ(g.y, w.y);
    EXPECT_EQ(g.cx, w.cx);
    EXPECT_EQ(g.cy, w.cy);
  }
}

// --- Templates ---------------------------------------------------------------------------------

DialogTemplate Sample() {
  // Shared by the round trip, font and truncation tests. The values are chosen to be awkward: a
  // negative coordinate, an id of 0xFFFF, a text with two blanks, a newline and a byte above 0x7F,
  // an empty text, and a class name that is not one of the predefined ones.
  DialogTemplate d;
  // Bit 0x40 is set here, and it makes the point size and face part of the template.
  // NoFontWithoutTheFontStyle uses 0x80C80080, the same value without that bit.
  d.style = 0x80C800C0;
  d.x = -3;
  d.y = 175;
  d.cx = 170;
  d.cy = 96;
  d.caption = "<name of screensaver>";
  d.pointSize = 8;
  d.face = "MS Sans Serif";
  // The initializers run x, y, cx, cy, id, style, class, text, the order in which the binary form
  // stores them too.
  d.items = {{31, 3, 140, 40, 0xFFFF, 0x50020000, "static", "Two  blanks.\n\xE9"},
             {71, 45, 80, 14, 107, 0x50810020, "edit", ""},
             {1, 2, 3, 4, 1, 0x50010001, "button", "OK"},
             {0, 0, 0, 0, 9, 0, "cpArrow", "custom class"},
             {5, 6, 7, 8, 10, 1, "combobox", "c"}};
  return d;
}

// A mistake made the same way in writing and in reading would cancel out here, so
// LayoutIsThePlatforms pins the bytes themselves.
TEST(DialogTemplate, RoundTripsEveryField) {
  DialogTemplate d = Sample();
  std::vector<std::uint8_t> bytes = plat::SerializeDialog(d);
  auto back = plat::ParseDialog(bytes.data(), bytes.size());
  // Fatal, because the next line dereferences the result, which is empty when the parser refuses
  // the bytes.
  ASSERT_TRUE(back);
  ExpectSameDialog(*back, d, "sample");
}

// Checks the serializer alone against bytes written out by hand. Numbers are stored low byte first
// and nothing is padded to an even offset. Changing an expected byte here means changing the
// binary format, not just the test.
TEST(DialogTemplate, LayoutIsThePlatforms) {
  DialogTemplate d;
  d.style = 0x40;
  d.x = 1;
  d.cx = 0x1234;
  d.caption = "C";
  d.pointSize = 8;
  d.face = "H";
  d.items = {{2, 3, 4, 5, 0xFFFF, 0x50000003, "static", "t"}};
  // In order: four bytes of style, one byte for the count of controls, x, y, cx and cy as two
  // bytes each (0x1234 gives 0x34, 0x12), an empty menu and an empty class as one zero each, the
  // caption, the point size and the face. The control follows: its rectangle, id and style, then
  // 0x82 as the single byte for "static", the text with its zero, and a zero count of extra bytes.
  std::vector<std::uint8_t> want = {0x40, 0, 0, 0, 1, 1, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0,    'C',  0,   8, 0, 'H',
                                    0,    2, 0, 3, 0, 4, 0, 5, 0, 0xFF, 0xFF, 3, 0, 0, 0x50, 0x82, 't', 0, 0};
  EXPECT_EQ(plat::SerializeDialog(d), want);
}

TEST(DialogTemplate, NoFontWithoutTheFontStyle) {
  DialogTemplate d = Sample();
  d.style = 0x80C80080;
  // Size and face are cleared in the expected dialog because, without the style bit, neither is
  // stored, and the parsed dialog comes back with both at their defaults.
  d.pointSize = 0;
  d.face.clear();
  std::vector<std::uint8_t> bytes = plat::SerializeDialog(d);
  auto back = plat::ParseDialog(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  ExpectSameDialog(*back, d, "no font");
}

// Cuts the template at each length from 0 to one byte short. The last cut removes only the final
// control's count of extra bytes, so even that byte has to be checked for before it is read.
TEST(DialogTemplate, EveryTruncationIsRefused) {
  std::vector<std::uint8_t> bytes = plat::SerializeDialog(Sample());
  for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(plat::ParseDialog(bytes.data(), n)) << "cut to " << n;
  EXPECT_FALSE(plat::ParseDialog(nullptr, 0));
}

TEST(DialogTemplate, ExtraBytesAreSkippedAndUnknownClassBytesRefused) {
  DialogTemplate d;
  // Two controls are needed: skipping the first one's extra bytes correctly can only be seen by
  // whether the second is found in the right place.
  d.items = {{1, 1, 1, 1, 1, 0, "button", "a"}, {2, 2, 2, 2, 2, 0, "edit", "b"}};
  std::vector<std::uint8_t> bytes = plat::SerializeDialog(d);
  // Give the first control three extra bytes.
  std::size_t firstExtra = 4 + 1 + 8 + 3 + 8 + 2 + 4 + 1 + 2;
  // The sum adds style 4, count 1, rectangle 8, three empty strings 3, then for the first control
  // rectangle 8, id 2, style 4, class 1 and the text "a" with its zero 2, which makes offset 33.
  // There is no font part, as no style is set. The check guards the sum: a change of layout stops
  // the test here instead of corrupting some other byte.
  ASSERT_EQ(bytes[firstExtra], 0);
  bytes[firstExtra] = 3;
  // The bytes go in directly after the count. A parser that ignored the count would take the 9s
  // for the start of the second control.
  bytes.insert(bytes.begin() + static_cast<long>(firstExtra) + 1, {9, 9, 9});
  auto back = plat::ParseDialog(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->items.size(), 2u);
  EXPECT_EQ(back->items[1].className, "edit");
  EXPECT_EQ(back->items[1].text, "b");

  // Serialized afresh, since the earlier bytes were edited. The offset below is the same sum
  // without the class and text, 30, which is the class byte of the first control.
  bytes = plat::SerializeDialog(d);
  bytes[4 + 1 + 8 + 3 + 8 + 2 + 4] = 0x86; // no such predefined class
  EXPECT_FALSE(plat::ParseDialog(bytes.data(), bytes.size()));
}

// --- The resource compiler ---------------------------------------------------------------------

// Reads the pieces of a generated source: C string literals (or nullptr), numbers and fixed text.
class SourceCursor {
public:
  // Keeps a reference to the text, not a copy, so the string must outlive the cursor.
  // ReadGenerated satisfies this by reading from the text held in its own result.
  SourceCursor(const std::string& text, std::size_t at) : text_(text), at_(at) {}
  // Failure is sticky: no method sets the flag back to true. A caller can therefore read a whole
  // row without checking each step and ask once at the end.
  bool ok() const { return ok_; }
  // On a mismatch the position stays where it was, and the steps after it read from there; their
  // results mean nothing once ok() is false.
  void Skip(const std::string& fixed) {
    if (text_.compare(at_, fixed.size(), fixed) != 0)
      ok_ = false;
    else
      at_ += fixed.size();
  }
  std::string Literal() { // nullptr reads as empty
    // 7 is the length of "nullptr". A null pointer and an empty literal give the same result, so
    // callers cannot tell them apart.
    if (text_.compare(at_, 7, "nullptr") == 0) {
      at_ += 7;
      return {};
    }
    Skip("\"");
    std::string out;
    while (ok_ && at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c != '\\') {
        out += c;
      } else if (text_[at_] >= '0' && text_[at_] <= '7') {
        // An octal escape is taken to have exactly three digits, so "\226" becomes the byte 0x96.
        // Any other escaped character stands for itself, which covers \" and \\.
        out += static_cast<char>(std::stoi(text_.substr(at_, 3), nullptr, 8));
        at_ += 3;
      } else {
        out += text_[at_++];
      }
    }
    Skip("\"");
    return out;
  }
  // Base 0 lets the prefix decide, so both 42 and 0x2A read as 42. Parsing stops at the first
  // character that is not part of the number, and `used` tells how far to move. If there is no
  // number, `used` and the value stay 0, the position does not change and the cursor is marked as
  // failed.
  long Number() {
    std::size_t used = 0;
    long v = 0;
    try {
      v = std::stol(text_.substr(at_, 12), &used, 0);
    } catch (...) {
      ok_ = false;
    }
    at_ += used;
    return v;
  }
  // Reads a C identifier. Finding none is not an error here: the result is empty and the flag is
  // untouched, so it is up to the caller to compare the word.
  std::string Word() {
    std::size_t b = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
    return text_.substr(b, at_ - b);
  }

private:
  const std::string& text_;
  std::size_t at_;
  bool ok_ = true;
};

// The tables of a generated module source, read back.
struct Generated {
  // A type is given either by number or by name, and so is the resource itself; the form not used
  // is 0 or empty. An icon with id 7 has typeId 3 and id 7, while a picture named "Logo" has
  // typeName "Picture", name "Logo" and both numbers 0.
  struct Entry {
    std::string typeName, name;
    int typeId = 0, id = 0;
    std::string data;
  };
  std::vector<Entry> resources;
  struct Export {
    std::string name;
    int ordinal;
    std::string symbol;
  };
  std::vector<Export> exports;
  // `text` keeps the whole source, for checks on code outside the tables, such as which definition
  // function was written.
  std::string moduleName, description, text;

  // All four parts of the key must match, so a lookup by number passes an empty type name and
  // leaves the name empty. The pointer refers into `resources` and is good only while that vector
  // is unchanged.
  const Entry* Find(int typeId, const std::string& typeName, int id, const std::string& name = "") const {
    for (const Entry& e : resources)
      if (e.typeId == typeId && e.typeName == typeName && e.id == id && e.name == name) return &e;
    return nullptr;
  }
  // Empty in two cases: there is no resource of type 5 with this id, or there is one but its bytes
  // do not parse as a template.
  std::optional<DialogTemplate> Dialog(int id) const {
    const Entry* e = Find(5, "", id);
    if (!e) return std::nullopt;
    return plat::ParseDialog(reinterpret_cast<const std::uint8_t*>(e->data.data()), e->data.size());
  }
};

// Works in two passes, because the resource table refers to its data by array number: first the
// kData arrays are collected, then the rows are read and joined to them. It searches for fixed
// pieces of text and is no C++ parser, so a change in how the compiler lays out its output must be
// followed here. A table that is not found leaves its part of the result empty.
Generated ReadGenerated(const std::string& path) {
  Generated g;
  g.text = ReadBytes(path);
  const std::string& t = g.text;
  std::map<long, std::string> arrays;
  for (std::size_t at = t.find("const unsigned char kData"); at != std::string::npos;
       at = t.find("const unsigned char kData", at + 1)) {
    SourceCursor c(t, at);
    c.Skip("const unsigned char kData");
    // The number is part of the array's name: in "kData12[" reading stops at the bracket and gives
    // 12, the key that the table rows use.
    long n = c.Number();
    std::size_t open = t.find('{', at), close = t.find('}', at);
    std::string bytes;
    // Each byte is written as 0x and two hex digits, so the step of 4 moves past one of them. The
    // search may run on into a later array; comparing with `close` stops it, also when nothing is
    // found, since npos is larger than any position.
    for (std::size_t b = t.find("0x", open); b < close; b = t.find("0x", b + 4))
      bytes += static_cast<char>(std::stoi(t.substr(b + 2, 2), nullptr, 16));
    EXPECT_TRUE(c.ok());
    arrays[n] = bytes;
  }
  if (std::size_t table = t.find("kResources[] = {"); table != std::string::npos) {
    std::size_t end = t.find("};", table);
    // A row starts with a newline, two blanks and a brace, and the 4 added below steps over
    // exactly those characters. The line break keeps a brace inside a row from being taken for a
    // new one.
    for (std::size_t at = t.find("\n  {", table); at < end; at = t.find("\n  {", at + 1)) {
      SourceCursor c(t, at + 4);
      Generated::Entry e;
      e.typeName = c.Literal();
      c.Skip(", ");
      e.typeId = static_cast<int>(c.Number());
      c.Skip(", ");
      e.name = c.Literal();
      c.Skip(", ");
      e.id = static_cast<int>(c.Number());
      c.Skip(", kData");
      long n = c.Number();
      c.Skip(", ");
      auto size = static_cast<std::size_t>(c.Number());
      c.Skip("},");
      EXPECT_TRUE(c.ok()) << t.substr(at, 80);
      // The array may be longer than the resource, since C++ has no arrays of length zero and an
      // empty text still needs an element. The table's size decides. An array number that does not
      // exist gives an empty string here, which the next check reports unless the size is 0 as
      // well.
      e.data = arrays[n].substr(0, size);
      EXPECT_EQ(e.data.size(), size) << "the array holds the size the table gives";
      g.resources.push_back(e);
    }
  }
  if (std::size_t table = t.find("kExports[] = {"); table != std::string::npos) {
    std::size_t end = t.find("};", table);
    // Rows have the same shape as in the resource table, so they are found the same way.
    for (std::size_t at = t.find("\n  {", table); at < end; at = t.find("\n  {", at + 1)) {
      SourceCursor c(t, at + 4);
      Generated::Export e;
      e.name = c.Literal();
      c.Skip(", ");
      e.ordinal = static_cast<int>(c.Number());
      // The function stands in the table as an address inside a cast, so the cast is skipped as
      // fixed text and the identifier after the & is the symbol.
      c.Skip(", reinterpret_cast<FARPROC>(&");
      e.symbol = c.Word();
      c.Skip(")},");
      EXPECT_TRUE(c.ok()) << t.substr(at, 80);
      g.exports.push_back(e);
    }
  }
  if (std::size_t m = t.find("kModule = {"); m != std::string::npos) {
    // 11 is the length of "kModule = {". Only the first two fields are read; the rest of the
    // initializer is left alone.
    SourceCursor c(t, m + 11);
    g.moduleName = c.Literal();
    c.Skip(", ");
    g.description = c.Literal();
    EXPECT_TRUE(c.ok());
  }
  return g;
}

// Gives each test a new directory of its own and runs the real compiler there as a separate
// process. Tests write their inputs with Write, start the tool with Run, then look at the exit
// code, at `said_` and at the file Out() names.
class RcTool : public ::testing::Test {
protected:
  void SetUp() override {
    // A writable array and not a string constant, because mkdtemp replaces the six X's in place
    // with the name it chose.
    char dir[] = "/tmp/zub-rc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // Checked up front because a missing program would otherwise only show as the shell's nonzero
    // exit code, and nonzero is just what the error tests expect. A fatal failure in SetUp keeps
    // the test body from running.
    ASSERT_EQ(access(tool_.c_str(), X_OK), 0) << "build the zub_rc target first";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Runs the compiler; returns its exit code and keeps what it said.
  int Run(const std::string& rc, const std::string& def, const std::string& header = "some/exports.h") {
    // The command goes through the shell with its paths unquoted, so they must not hold blanks or
    // other characters the shell treats specially.
    std::string cmd = tool_ + " --rc " + rc + " --def " + def + " --include " + header + " --out " + Out() + " 2> " +
                      dir_ + "/stderr";
    // system() returns a wait status, not the exit code, so the code has to be extracted. A
    // process that did not end by exiting gives -1. Both `said_` and the output file belong to the
    // latest run; a test that compares two runs must read the first output before starting the
    // second.
    int status = std::system(cmd.c_str());
    said_ = ReadBytes(dir_ + "/stderr");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Returns the full path, ready to pass to Run. A name such as "sub/inner.h" needs its directory
  // made beforehand, since opening a file does not create one. The stream is a temporary, so the
  // file is closed and complete before the path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    return dir_ + "/" + name;
  }
  std::string Out() const { return dir_ + "/out.cpp"; }

  // Both macros must expand to string literals, as they are joined to the text beside them at
  // compile time.
  std::string tool_ = ZUB_BINARY_DIR "/zub_rc";
  std::string fixtures_ = ZUB_SOURCE_DIR "/tests/fixtures/kernel";
  std::string dir_, said_;
};

TEST_F(RcTool, CompilesTheFixtureIntoTablesThatReadBack) {
  ASSERT_EQ(Run(fixtures_ + "/fixture.rc", fixtures_ + "/fixture.def"), 0) << said_;
  Generated g = ReadGenerated(Out());
  EXPECT_EQ(g.moduleName, "FIXTURE");
  EXPECT_EQ(g.description, "A fixture: library");
  EXPECT_NE(g.text.find("#include \"some/exports.h\""), std::string::npos);
  EXPECT_NE(g.text.find("extern \"C\" const plat::ModuleDef* ZubModuleDefinition()"), std::string::npos)
      << "a library is found by its definition symbol";
  // A program defines ProgramModule and a library ZubModuleDefinition; the output must have one
  // and not the other. ModuleIdentityAndExports checks the program's side.
  EXPECT_EQ(g.text.find("ProgramModule"), std::string::npos);
  ASSERT_EQ(g.exports.size(), 2u);
  EXPECT_EQ(g.exports[0].name, "FixtureProc");
  EXPECT_EQ(g.exports[0].ordinal, 3);
  EXPECT_EQ(g.exports[0].symbol, "FixtureProc");
  // The first export has ordinal 3, so the next free number counted from the start is 1, not 4.
  EXPECT_EQ(g.exports[1].ordinal, 1) << "the first free ordinal";

  // One icon, one DIB, one named picture, three texts and two dialogs.
  ASSERT_EQ(g.resources.size(), 8u);
  const auto* icon = g.Find(3, "", 7);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->data, ReadBytes(fixtures_ + "/tiny.ico")) << "the whole icon file";
  const auto* dib = g.Find(0, "DIB", 42);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->data, ReadBytes(fixtures_ + "/tiny.bin"));
  const auto* logo = g.Find(0, "Picture", 0, "Logo");
  ASSERT_TRUE(logo);
  // Both come from the same bytes, once under a number and once under a name, so the form of the
  // key must not affect the data.
  EXPECT_EQ(logo->data, dib->data);

  // Covers each kind of escape, a byte above 0x7F that must stay a single byte, and an empty text
  // under 65535, the largest id that fits in 16 bits. The strings are compared with their length,
  // so a stored terminating zero would fail.
  struct Text {
    int id;
    std::string text;
  } texts[] = {{1, "plain"}, {2, "tab\there \"quoted\" back\\slash A\x96\n"}, {65535, ""}};
  for (const Text& t : texts) {
    const auto* e = g.Find(6, "", t.id);
    ASSERT_TRUE(e) << t.id;
    EXPECT_EQ(e->data, t.text) << t.id;
  }

  DialogTemplate d300;
  d300.style = 0x80C80040;
  d300.x = -5;
  d300.y = 10;
  d300.cx = 200;
  d300.cy = 100;
  d300.caption = "Caption \x96 dash";
  d300.pointSize = 8;
  d300.face = "Helv";
  d300.items = {{1, 2, 3, 4, 1, 0x50010001, "button", "&Ok"},
                {-1, -2, 0, 0, 0xFFFF, 0x50000003, "static", ""},
                {10, 20, 30, 40, 5, 0x50010000, "MyClass", "x"}};
  auto got = g.Dialog(300);
  ASSERT_TRUE(got);
  ExpectSameDialog(*got, d300, "dialog 300");
  // The smallest dialog: only a size is expected, and everything else must come back at its
  // default, with no controls.
  DialogTemplate d301;
  d301.cx = d301.cy = 10;
  got = g.Dialog(301);
  ASSERT_TRUE(got);
  ExpectSameDialog(*got, d301, "dialog 301");
}

// Each case spoils one input and leaves the other good, so that the failure can only come from the
// one under test. The null pointers choose the good file.
struct BadInput {
  const char* what;
  const char* rc;   // nullptr: the fixture's
  const char* def;  // nullptr: a good one
  const char* said; // what the message must hold
};

// Joins the fixture's directory and Run to a parameter, so each case is a test with a directory of
// its own.
class RcToolErrors : public RcTool, public ::testing::WithParamInterface<BadInput> {};

TEST_P(RcToolErrors, StopWithAMessageNamingFileAndLine) {
  const BadInput& c = GetParam();
  std::string rc = c.rc ? Write("bad.rc", c.rc) : fixtures_ + "/fixture.rc";
  std::string def = Write("bad.def", c.def ? c.def : "NAME TEST\nDESCRIPTION 'x'\n");
  EXPECT_NE(Run(rc, def), 0);
  EXPECT_NE(said_.find(c.said), std::string::npos) << "said: " << said_;
  // The directory is new for each case, so an output file found here could only have been written
  // by this failed run.
  EXPECT_NE(access(Out().c_str(), F_OK), 0) << "no output on failure";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RcToolErrors,
    ::testing::Values(
        BadInput{"MissingResourceFile", "// x\n\n100 DIB \"nowhere.bmp\"\n", nullptr, "bad.rc:3: error: cannot read"},
        BadInput{"UnclosedString", "STRINGTABLE\nBEGIN\n1 \"open\nEND\n", nullptr, "bad.rc:3:"},
        BadInput{"BadEscape", "STRINGTABLE BEGIN 1 \"\\q\" END\n", nullptr, "bad.rc:1: error: unknown escape"},
        BadInput{"BadHexEscape", "STRINGTABLE BEGIN 1 \"\\x4\" END\n", nullptr, "bad.rc:1:"},
        BadInput{"MissingComma", "1 DIALOG 0, 0, 10 10\nBEGIN\nEND\n", nullptr, "bad.rc:1: error: expected ','"},
        BadInput{"UnknownDialogLine", "1 DIALOG 0, 0, 10, 10\nBEGIN\nPUSHBUTTON \"x\"\nEND\n", nullptr, "bad.rc:3:"},
        BadInput{"NoEnd", "1 DIALOG 0, 0, 10, 10\nBEGIN\n", nullptr, "bad.rc:"},
        BadInput{"TwiceTheSameId", "STRINGTABLE BEGIN\n1 \"a\"\n1 \"b\"\nEND\n", nullptr,
                 "bad.rc:3: error: resource 1 is defined twice"},
        BadInput{"IdTooLarge", "STRINGTABLE BEGIN\n70000 \"a\"\nEND\n", nullptr, "bad.rc:2:"},
        BadInput{"StrayCharacter", "1 ICON \"a\" ;\n", nullptr, "bad.rc:1:"},
        BadInput{"NoFileName", "100 DIB\n", nullptr, "bad.rc:"},
        BadInput{"DefWithoutName", nullptr, "DESCRIPTION 'x'\n", "bad.def:1: error: no NAME or LIBRARY"},
        BadInput{"DefBadOrdinal", nullptr, "NAME T\nEXPORTS\n  F @x\n", "bad.def:3: error: bad ordinal"},
        BadInput{"DefOrdinalTwice", nullptr, "NAME T\nEXPORTS\n  F @1\n  G @1\n", "bad.def:4: error: ordinal 1"},
        BadInput{"DefUnknownStatement", nullptr, "NAME T\nWHATEVER x\n", "bad.def:2: error: unknown statement"},
        BadInput{"DefUnquotedDescription", nullptr, "NAME T\nDESCRIPTION x\n", "bad.def:2:"}),
    [](const auto& info) { return std::string(info.param.what); });

// One file is missing at a time and the other is good, so each message must come from the path
// being tried.
TEST_F(RcTool, MissingFilesNamedOnTheCommandLine) {
  EXPECT_NE(Run(dir_ + "/none.rc", fixtures_ + "/fixture.def"), 0);
  EXPECT_NE(said_.find("none.rc"), std::string::npos) << said_;
  EXPECT_NE(Run(fixtures_ + "/fixture.rc", dir_ + "/none.def"), 0);
  EXPECT_NE(said_.find("none.def"), std::string::npos) << said_;
}

// --- Names: #include and #define ------------------------------------------------------------------

// A header as a program shares it with its script: names, a part only the code sees, and a header
// of its own found beside it, not beside the script.
const char kNamesHeader[] = R"(// Names shared with the code.
#pragma once
#include "sub/inner.h"
#define IDD_MAIN 300   // the dialog
#define IDS_FIRST 0x10 /* a comment that runs
                          over two lines */
#define IDC_NONE (-1)
#define IDC_OK_ALIAS IDOK_HERE
#define STYLE_A 0x50000000
#define STYLE_B 0x10000
#define EMPTY_GUARD
#ifndef RC_INVOKED
#include <vector>
struct Code { int a = 'x'; std::vector<int> b; };  // nothing here is the script's business
#ifdef RC_INVOKED
#error never seen
#else
#bogus also never seen
#endif
#else
#define SCRIPT_ONLY 7
#endif
#ifdef NOT_DEFINED_ANYWHERE
#define IDD_MAIN 999
#endif
)";

// Names "deeper.h" without a directory although both headers lie in sub/, so it is found only if
// the search starts beside the including header. IDOK_HERE is reached through IDC_OK_ALIAS, a name
// whose value is another name.
const char kInnerHeader[] = "#include \"deeper.h\"\n#define IDOK_HERE 1\n";
const char kDeeperHeader[] = "#define IDI_LOGO 42\n";

// Including the header twice must do no harm, and IDS_FIRST is repeated as 16 where the header has
// 0x10: it is the value that counts, not the spelling. SCRIPT_ONLY exists only if RC_INVOKED is
// defined, which the compiler has to do by itself.
const char kNamedScript[] = R"(#include "names.h"
#include "names.h"
#define IDS_FIRST 16 // the same value again is no redefinition
IDI_LOGO ICON "tiny.ico"
STRINGTABLE
BEGIN
    IDS_FIRST "first"
    SCRIPT_ONLY "seven"
END
IDD_MAIN DIALOG -5, SCRIPT_ONLY, 200, 100
STYLE 0x80C80000
BEGIN
    CONTROL "&Ok", IDC_OK_ALIAS, "button", STYLE_A | STYLE_B, IDOK_HERE, 2, 3, 4
    CONTROL "", IDC_NONE, "static", STYLE_A, -1, -2, 0, 0
END
)";

// The script above with each name replaced by its value: IDI_LOGO is 42, IDS_FIRST 16, SCRIPT_ONLY
// 7, IDD_MAIN 300 and IDOK_HERE 1. The two scripts must be changed together, or the comparison of
// their outputs fails.
const char kNumberedScript[] = R"(42 ICON "tiny.ico"
STRINGTABLE
BEGIN
    16 "first"
    7 "seven"
END
300 DIALOG -5, 7, 200, 100
STYLE 0x80C80000
BEGIN
    CONTROL "&Ok", 1, "button", 0x50000000 | 0x10000, 1, 2, 3, 4
    CONTROL "", -1, "static", 0x50000000, -1, -2, 0, 0
END
)";

TEST_F(RcTool, DefinedNamesCompileExactlyAsTheirNumbers) {
  // The directory must exist before the headers are written into it, and the icon is copied
  // because the scripts name it without a path.
  std::system(("mkdir -p " + dir_ + "/sub && cp " + fixtures_ + "/tiny.ico " + dir_).c_str());
  Write("names.h", kNamesHeader);
  Write("sub/inner.h", kInnerHeader);
  Write("sub/deeper.h", kDeeperHeader);
  std::string def = Write("t.def", "NAME T\nDESCRIPTION 'x'\n");

  ASSERT_EQ(Run(Write("numbered.rc", kNumberedScript), def), 0) << said_;
  // Read now, because the next run writes to the same output file.
  std::string numbered = ReadBytes(Out());
  ASSERT_EQ(Run(Write("named.rc", kNamedScript), def), 0) << said_;
  std::string named = ReadBytes(Out());
  // Success must also be silent: repeating a definition with the same value brings no warning.
  EXPECT_EQ(said_, "");
  // The first line names the sources; everything after it is the same.
  EXPECT_EQ(named.substr(named.find('\n')), numbered.substr(numbered.find('\n')));

  Generated g = ReadGenerated(Out());
  // The icon, two texts and the dialog.
  ASSERT_EQ(g.resources.size(), 4u);
  const auto* seven = g.Find(6, "", 7);
  ASSERT_TRUE(seven) << "a name defined only for the script";
  EXPECT_EQ(seven->data, "seven");
  auto d = g.Dialog(300);
  ASSERT_TRUE(d) << "the #ifdef of a name defined nowhere is left out";
  ASSERT_EQ(d->items.size(), 2u);
  EXPECT_EQ(d->items[0].id, 1);
  EXPECT_EQ(d->items[0].style, 0x50010000u);
  // The id was written as (-1) in the header; ids are 16 bits wide, so it is stored as 0xFFFF.
  EXPECT_EQ(d->items[1].id, 0xFFFF);
}

// A mistake in a later line of a script that includes a header: the lines are counted per file,
// directives and comments over several lines included.
TEST_F(RcTool, LinesAreCountedPerFileAcrossIncludes) {
  std::system(("mkdir -p " + dir_ + "/sub").c_str());
  Write("names.h", kNamesHeader);
  Write("sub/inner.h", kInnerHeader);
  Write("sub/deeper.h", kDeeperHeader);
  std::string rc = Write("late.rc", "// one\n#include \"names.h\"\n#define A /* two\n three */ 5\nSTRINGTABLE BEGIN\n"
                                    "A \"a\"\nNOWHERE \"b\"\nEND\n");
  EXPECT_NE(Run(rc, Write("t.def", "NAME T\n")), 0);
  EXPECT_NE(said_.find("late.rc:7: error: \"NOWHERE\" is not defined"), std::string::npos) << said_;
}

TEST_F(RcTool, ResourceFilesAreFoundBesideTheFileThatNamesThem) {
  // The data file is put only in sub/, not beside top.rc, so it is found only if the search starts
  // from the header that names it. The header also shows that an included file may hold resources,
  // not just names.
  std::system(("mkdir -p " + dir_ + "/sub && cp " + fixtures_ + "/tiny.bin " + dir_ + "/sub/").c_str());
  Write("sub/pictures.h", "#define IDB_ONE 5\nIDB_ONE DIB \"tiny.bin\"\n");
  ASSERT_EQ(Run(Write("top.rc", "#include \"sub/pictures.h\"\n"), Write("t.def", "NAME T\n")), 0) << said_;
  Generated g = ReadGenerated(Out());
  const auto* one = g.Find(0, "DIB", 5);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->data, ReadBytes(fixtures_ + "/tiny.bin"));
}

// Unlike BadInput this holds several files, because many of these mistakes need a header. The
// expected message is given in pieces, since the path of the temporary directory stands between
// them and differs from run to run.
struct BadFiles {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files; // bad.rc is the script
  std::vector<std::string> said;                          // what the message must hold
};

// GoogleTest finds this through the parameter's namespace and prints the case's name in its
// reports; without it the struct would be shown as raw bytes.
void PrintTo(const BadFiles& c, std::ostream* os) { *os << c.what; }

class RcToolNameErrors : public RcTool, public ::testing::WithParamInterface<BadFiles> {};

TEST_P(RcToolNameErrors, StopWithAMessageNamingFileAndLine) {
  for (const auto& [name, text] : GetParam().files) Write(name, text);
  EXPECT_NE(Run(dir_ + "/bad.rc", Write("bad.def", "NAME TEST\n")), 0);
  for (const std::string& s : GetParam().said) EXPECT_NE(said_.find(s), std::string::npos) << "said: " << said_;
  // Exactly one line, so the compiler must stop at the first mistake and not report others that
  // follow from it.
  EXPECT_EQ(std::count(said_.begin(), said_.end(), '\n'), 1) << "one message: " << said_;
  EXPECT_NE(access(Out().c_str(), F_OK), 0) << "no output on failure";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RcToolNameErrors,
    ::testing::Values(
        BadFiles{"UndefinedControlId",
                 {{"bad.rc",
                   "1 DIALOG 0, 0, 10, 10\nBEGIN\nCONTROL \"x\", IDC_MISSING, \"button\", 0, 0, 0, 1, 1\nEND\n"}},
                 {"bad.rc:3: error: \"IDC_MISSING\" is not defined (expected the control's id)"}},
        BadFiles{"UndefinedStringId",
                 {{"bad.rc", "STRINGTABLE BEGIN\nIDS_NONE \"x\"\nEND\n"}},
                 {"bad.rc:2: error: \"IDS_NONE\" is not defined"}},
        BadFiles{"UndefinedStyle",
                 {{"bad.rc", "1 DIALOG 0, 0, 10, 10\nSTYLE 0x40 | WS_NOWHERE\nBEGIN\nEND\n"}},
                 {"bad.rc:2: error: \"WS_NOWHERE\" is not defined"}},
        BadFiles{"UndefinedInAValue",
                 {{"bad.rc", "#define A 1\n#define B (-A)\n#define C D\n"}},
                 {"bad.rc:3: error: #define C: \"D\" is not defined"}},
        BadFiles{"NameWithoutValueAsNumber",
                 {{"bad.rc", "#define GUARD\nGUARD ICON \"a\"\n"}},
                 {"bad.rc:2: error: \"GUARD\" is defined without a value"}},
        BadFiles{"ValueIsAnExpression",
                 {{"bad.rc", "#define A 1 + 2\n"}},
                 {"bad.rc:1: error: #define A: the value must be an integer or a defined name"}},
        BadFiles{"ValueIsAString",
                 {{"bad.rc", "#define A \"text\"\n"}},
                 {"bad.rc:1: error: #define A: the value must be an integer or a defined name, not \"text\""}},
        BadFiles{"DefineWithoutName", {{"bad.rc", "#define 12 1\n"}}, {"bad.rc:1: error: #define needs a name"}},
        BadFiles{"RedefinedWithAnotherValue",
                 {{"names.h", "// names\n#define IDC_X 100\n"}, {"bad.rc", "#include \"names.h\"\n#define IDC_X 101\n"}},
                 {"bad.rc:2: error: IDC_X is defined again as 101; it was 100 at ", "names.h:2"}},
        BadFiles{"RedefinedWithoutValue",
                 {{"bad.rc", "#define A 1\n#define A\n"}},
                 {"bad.rc:2: error: A is defined again without a value; it was 1 at "}},
        BadFiles{"RedefinedWithAValue",
                 {{"bad.rc", "#define A\n#define A 2\n"}},
                 {"bad.rc:2: error: A is defined again as 2; it had no value at ", "/bad.rc:1"}},
        BadFiles{"RedefinedBuiltIn",
                 {{"bad.rc", "#define RC_INVOKED 0\n"}},
                 {"bad.rc:1: error: RC_INVOKED is defined again"}},
        BadFiles{"MissingInclude",
                 {{"bad.rc", "// names\n#include \"none.h\"\n"}},
                 {"bad.rc:2: error: cannot read the included file \"", "/none.h\""}},
        BadFiles{"MissingIncludeInsideAHeader",
                 {{"bad.rc", "#include \"sub.h\"\n"}, {"sub.h", "#include \"nowhere/x.h\"\n"}},
                 {"sub.h:1: error: cannot read the included file", "/nowhere/x.h"}},
        BadFiles{"SelfInclude",
                 {{"bad.rc", "#include \"bad.rc\"\n"}},
                 {"bad.rc:1: error: include cycle: ", "bad.rc -> "}},
        BadFiles{"IncludeCycle",
                 {{"bad.rc", "#include \"a.h\"\n"},
                  {"a.h", "#define A 1\n#include \"b.h\"\n"},
                  {"b.h", "#include \"a.h\"\n"}},
                 {"b.h:1: error: include cycle: ", "/a.h -> ", "/b.h -> ", "/a.h"}},
        BadFiles{"AngledInclude", {{"bad.rc", "#include <windows.h>\n"}}, {"bad.rc:1: error: #include <windows.h>"}},
        BadFiles{"MistakeInsideAHeader",
                 {{"bad.rc", "#include \"a.h\"\n"}, {"a.h", "\n\n#define X 0x\n"}},
                 {"a.h:3: error: bad number \"0x\""}},
        BadFiles{"IfdefWithoutEndif",
                 {{"bad.rc", "\n#ifdef RC_INVOKED\n1 ICON \"a\"\n"}},
                 {"bad.rc:2: error: #ifdef without #endif"}},
        BadFiles{"ConditionsCloseInTheirFile",
                 {{"bad.rc", "#include \"a.h\"\n#endif\n"}, {"a.h", "#ifndef RC_INVOKED\n"}},
                 {"a.h:1: error: #ifndef without #endif"}},
        BadFiles{"EndifWithoutIfdef", {{"bad.rc", "#endif\n"}}, {"bad.rc:1: error: #endif without #ifdef or #ifndef"}},
        BadFiles{"SecondElse", {{"bad.rc", "#ifdef A\n#else\n#else\n#endif\n"}}, {"bad.rc:3: error: a second #else"}},
        BadFiles{"IfIsNotSupported", {{"bad.rc", "#if 1\n#endif\n"}}, {"bad.rc:1: error: #if is not supported"}},
        BadFiles{"UnknownDirective", {{"bad.rc", "#undef A\n"}}, {"bad.rc:1: error: unknown directive #undef"}},
        BadFiles{"HashInsideALine", {{"bad.rc", "1 ICON #define\n"}}, {"bad.rc:1: error: unexpected character '#'"}},
        // Named at the line the comment opens on, wherever the file ends.
        BadFiles{"CommentNotClosed",
                 {{"bad.rc", "STRINGTABLE BEGIN\n1 \"a\"\n/* open\nEND\n"}},
                 {"bad.rc:3: error: comment not closed"}},
        BadFiles{"CommentNotClosedInADirective",
                 {{"bad.rc", "#include \"a.h\"\n"}, {"a.h", "// names\n#define A 1 /* open\n#define B 2\n"}},
                 {"a.h:2: error: comment not closed"}},
        BadFiles{"CommentOpenedAtTheVeryEnd", {{"bad.rc", "\n#define A 1 /*"}}, {"bad.rc:2: error: comment not closed"}}),
    [](const auto& info) { return std::string(info.param.what); });

// --- The program's resources ---------------------------------------------------------------------

class ProgramResources : public RcTool {
protected:
  // The base class must go first, as it makes the directory the output is written to. GoogleTest
  // runs this before each test, so each one gets freshly compiled tables.
  void SetUp() override {
    RcTool::SetUp();
    ASSERT_EQ(Run(ZUB_SOURCE_DIR "/resources/zub.rc", ZUB_SOURCE_DIR "/resources/zub.def", "resources/zub.h"), 0)
        << said_;
    g_ = ReadGenerated(Out());
  }
  Generated g_;
};

TEST_F(ProgramResources, ModuleIdentityAndExports) {
  EXPECT_EQ(g_.moduleName, "ZUB");
  EXPECT_EQ(g_.description, "SCRNSAVE :*ZUB");
  EXPECT_NE(g_.text.find("const plat::ModuleDef& plat::ProgramModule()"), std::string::npos);
  const char* names[] = {
      "SCREENSAVERPROC",    "SCREENSAVERCONFIGUREDIALOG",    "ARROWCONTROLPROC", "DLGCHANGEPASSWORD", "DLGGETPASSWORD",
      "DLGINVALIDPASSWORD", "HELPMESSAGEFILTERHOOKFUNCTION", "TIMERPROC"};
  // Fatal, as the loop indexes the exports by position.
  ASSERT_EQ(g_.exports.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(g_.exports[i].name, names[i]);
    EXPECT_EQ(g_.exports[i].symbol, names[i]);
    // The order of `names` is part of the check: ordinals follow it from 1, so TIMERPROC at index
    // 7 has ordinal 8. An export inserted in the middle would shift those after it.
    EXPECT_EQ(g_.exports[i].ordinal, i + 1);
  }
}

TEST_F(ProgramResources, IconAndTheSixteenBitmaps) {
  const auto* icon = g_.Find(3, "", 100);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->data, ReadBytes(ZUB_SOURCE_DIR "/resources/zub.ico"));
  for (int id = 101; id <= 116; ++id) {
    const auto* dib = g_.Find(0, "DIB", id);
    ASSERT_TRUE(dib) << id;
    // The resource is the whole bitmap file, with the file header that starts with "BM" still in
    // front of the picture data.
    EXPECT_EQ(dib->data, ReadBytes(ZUB_SOURCE_DIR "/resources/bird" + std::to_string(id) + ".bmp")) << id;
    EXPECT_EQ(dib->data.substr(0, 2), "BM") << id;
  }
}

TEST_F(ProgramResources, TheTexts) {
  // Compared byte for byte, so the newlines and the %s places are part of what is fixed. A text
  // changed in the script has to be changed here as well.
  std::map<int, std::string> texts = {
      {1000, "PWProtected"},
      {1001, "control.ini"},
      {1002, "ScreenSaver"},
      {1003, "Password"},
      {1004, "The values for New Password and Retype New Password do not match.\n\nTry again."},
      {1005, "Change Password"},
      {1006, "The value for Old Password is not correct.\n\nCheck your screen-saver password, and then try again."},
      {1007, "Screen Saver.Zub"},
      {1008, "Not enough memory to start Help.\n\nQuit one or more applications to increase available memory, and then "
             "try again."},
      {1009, "control.hlp"},
      {1010, "The settings cannot be saved in %s.\n\n%s"}};
  for (const auto& [id, text] : texts) {
    const auto* e = g_.Find(6, "", id);
    ASSERT_TRUE(e) << id;
    EXPECT_EQ(e->data, text) << id;
  }
}

// The point size is 8 for every dialog built here. Menu and class are left unset, so the
// comparison also requires both to be empty in the compiled template.
DialogTemplate Dialog(std::uint32_t style, short x, short y, short cx, short cy, const char* caption, const char* face,
                      std::vector<DialogItem> items) {
  DialogTemplate d;
  d.style = style;
  d.x = x;
  d.y = y;
  d.cx = cx;
  d.cy = cy;
  d.caption = caption;
  d.pointSize = 8;
  d.face = face;
  d.items = std::move(items);
  return d;
}

TEST_F(ProgramResources, TheFourDialogs) {
  // The id of controls that have none of their own, -1 stored in 16 bits. Several controls may
  // share it.
  const std::uint16_t none = 0xFFFF;
  struct Want {
    int id;
    DialogTemplate dialog;
  } wants[] = {
      {2000, Dialog(0x80C800C0, 8, 16, 174, 79, "Change Password", "MS Sans Serif",
                    {{4, 3, 80, 14, 100, 0x50020000, "static", "&Old Password:"},
                     {84, 3, 80, 14, 104, 0x50810020, "edit", ""},
                     {4, 21, 80, 14, 101, 0x50020000, "static", "&New Password:"},
                     {84, 21, 80, 14, 105, 0x50810020, "edit", ""},
                     {4, 39, 80, 14, 102, 0x50020000, "static", "&Retype New Password:"},
                     {84, 39, 80, 14, 106, 0x50810020, "edit", ""},
                     {4, 59, 40, 14, 1, 0x50010001, "button", "OK"},
                     {64, 59, 40, 14, 109, 0x50010000, "button", "&Help"},
                     {124, 59, 40, 14, 2, 0x50010000, "button", "Cancel"}})},
      {2001, Dialog(0x80C800C0, 250, 175, 170, 96, "<name of screensaver>", "MS Sans Serif",
                    {{31, 3, 140, 40, none, 0x50020000, "static",
                      "The screen saver you are using is password protected.  You must type in the screen saver "
                      "password to turn off the screen saver."},
                     {31, 45, 40, 14, 103, 0x50020000, "static", "Password:"},
                     {71, 45, 80, 14, 107, 0x50810020, "edit", ""},
                     {31, 66, 40, 14, 1, 0x50010001, "button", "OK"},
                     {111, 66, 40, 14, 2, 0x50010000, "button", "Cancel"},
                     {3, 3, 32, 32, 108, 0x50000003, "static", ""}})},
      {2002, Dialog(0x80C800C0, 8, 16, 174, 79, "<name of screen saver>", "MS Sans Serif",
                    {{3, 3, 0, 0, 108, 0x50000003, "static", ""},
                     {40, 3, 130, 40, none, 0x50020000, "static",
                      "Incorrect password;\n\nCheck your screen saver password and try again."},
                     {70, 50, 40, 14, 1, 0x50010001, "button", "OK"}})},
      {2003, Dialog(0x90C800C0, 118, 93, 189, 107, "Zub", "Helv",
                    {{9, 18, 77, 12, 103, 0x50010002, "button", "&Clear Screen First"},
                     {5, 68, 179, 30, none, 0x50000007, "button", "Password Options"},
                     {9, 81, 101, 10, 100, 0x50010003, "button", "&Password Protected"},
                     {115, 77, 66, 16, 101, 0x50010000, "button", "&Set Password..."},
                     {116, 6, 67, 16, 1, 0x50020001, "button", "OK"},
                     {116, 25, 67, 16, 2, 0x50010000, "button", "Cancel"},
                     {116, 48, 67, 16, 104, 0x50010000, "button", "About..."}})},
  };
  // Goes through all the dialogs even if one differs; only a dialog that is missing or does not
  // parse ends the test early.
  for (const Want& w : wants) {
    auto got = g_.Dialog(w.id);
    ASSERT_TRUE(got) << w.id;
    ExpectSameDialog(*got, w.dialog, "dialog " + std::to_string(w.id));
  }
  // One icon, sixteen bitmaps, eleven texts and four dialogs, 32 in all. The other tests look up
  // only the ids they know, so this count is what catches an added resource.
  EXPECT_EQ(g_.resources.size(), 1u + 16u + 11u + 4u) << "nothing else";
}

} // namespace
