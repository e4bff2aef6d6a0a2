/*
 * Turns a resource script into a list of resources by recursive descent over a Tokenizer.
 * ParseScript reads the file and hands the text to a ScriptParser, whose Parse loop sends each
 * statement to StringTable or Named; Named calls Dialog for a DIALOG and otherwise loads the bytes
 * of the quoted file. Finished resources go through Add, which refuses duplicates before appending
 * to out_. The methods share the position in t_, so the order of their Take and Expect calls is
 * the grammar.
 */
#include "tools/rc/script.h"

#include <strings.h>

#include <fstream>
#include <sstream>

#include "platform/kernel/dialog_template.h"
#include "tools/rc/diagnostic.h"
#include "tools/rc/tokenizer.h"

namespace rc {

namespace {

constexpr std::uint16_t kIcon = 3, kDialog = 5, kString = 6;
constexpr std::uint32_t kSetFont = 0x40;

// ok tells only whether the file opened, so an empty file gives an empty string with ok true.
std::string ReadFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A path with no slash gives ".", and "/a.rc" gives an empty string, which still works because the
// caller adds the "/".
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool Is(const Token& t, const char* word) {
  return t.type == Token::Type::Word && ::strcasecmp(t.text.c_str(), word) == 0;
}

// Reads the statements of one script, turning each into a resource; the first mistake stops it.
class ScriptParser {
public:
  ScriptParser(const std::string& path, const std::string& text) : t_(path, text) {}

  std::vector<Resource> Parse() {
    while (!t_.AtEnd()) {
      if (t_.TakeWord("STRINGTABLE"))
        StringTable();
      else
        Named();
    }
    // out_ is a member, so without std::move it would be copied; the parser is spent afterwards.
    return std::move(out_);
  }

private:
  void Begin() {
    if (!t_.TakeWord("BEGIN") && !t_.TakePunct('{')) t_.Fail(t_.Peek(), "expected BEGIN");
  }
  bool TakeEnd() { return t_.TakeWord("END") || t_.TakePunct('}'); }

  std::uint16_t Id(const Token& t) {
    // 65535 and -1 end up as the same id, while -2 and 65536 are refused.
    if (t.value < -1 || t.value > 0xFFFF) t_.Fail(t, "id " + t.text + " does not fit 16 bits");
    return static_cast<std::uint16_t>(t.value); // -1 is 0xFFFF
  }

  std::int64_t Number() { return t_.Expect(Token::Type::Number, "a number").value; }

  short Coordinate() {
    Token n = t_.Expect(Token::Type::Number, "a number");
    if (n.value < -32768 || n.value > 32767) t_.Fail(n, "coordinate " + n.text + " does not fit 16 bits");
    return static_cast<short>(n.value);
  }

  // number { | number }
  std::uint32_t Flags() {
    std::uint32_t v = static_cast<std::uint32_t>(Number());
    while (t_.TakePunct('|')) v |= static_cast<std::uint32_t>(Number());
    return v;
  }

  void Add(Resource r, const Token& at) {
    // Type and id or name must all match, names without regard to case: icon 100 and dialog 100
    // may coexist, but bird DIB and BIRD dib clash.
    for (const Resource& o : out_)
      if (o.typeId == r.typeId && ::strcasecmp(o.typeName.c_str(), r.typeName.c_str()) == 0 && o.id == r.id &&
          ::strcasecmp(o.name.c_str(), r.name.c_str()) == 0)
        t_.Fail(at, "resource " + (r.name.empty() ? std::to_string(r.id) : r.name) + " is defined twice");
    out_.push_back(std::move(r));
  }

  void StringTable() {
    Begin();
    while (!TakeEnd()) {
      Token id = t_.Expect(Token::Type::Number, "a string id or END");
      t_.TakePunct(',');
      Token text = t_.Expect(Token::Type::String, "a string");
      Resource r;
      r.typeId = kString;
      r.id = Id(id);
      // Just the characters of the text, with no terminator or length added.
      r.data.assign(text.text.begin(), text.text.end());
      Add(std::move(r), id);
    }
  }

  void Named() {
    Token name = t_.Next();
    Resource r;
    if (name.type == Token::Type::Number)
      r.id = Id(name);
    else if (name.type == Token::Type::Word)
      r.name = name.text;
    else
      t_.Fail(name, "expected a resource name or id, found \"" + name.text + "\"");
    Token type = t_.Expect(Token::Type::Word, "a resource type");
    if (Is(type, "DIALOG")) {
      r.typeId = kDialog;
      r.data = Dialog();
    } else {
      if (Is(type, "ICON"))
        r.typeId = kIcon;
      else
        r.typeName = type.text;
      Token file = t_.Expect(Token::Type::String, "a file name in quotes");
      // With "res/zub.rc" as the naming file, "zub.ico" becomes "res/zub.ico"; a name that starts
      // with a slash is used as it is.
      std::string path = file.text.size() && file.text[0] == '/' ? file.text : FolderOf(file.file) + "/" + file.text;
      bool ok = false;
      std::string bytes = ReadFile(path, &ok);
      if (!ok) t_.Fail(file, "cannot read \"" + path + "\"");
      r.data.assign(bytes.begin(), bytes.end());
    }
    Add(std::move(r), name);
  }

  std::vector<std::uint8_t> Dialog() {
    plat::DialogTemplate d;
    d.x = Coordinate();
    t_.ExpectPunct(',');
    d.y = Coordinate();
    t_.ExpectPunct(',');
    d.cx = Coordinate();
    t_.ExpectPunct(',');
    d.cy = Coordinate();
    bool font = false;
    // These lines may come in any order, and a repeated one replaces the earlier value. The first
    // other token ends the loop and is left for Begin.
    for (;;) {
      if (t_.TakeWord("STYLE")) {
        d.style = Flags();
      } else if (t_.TakeWord("CAPTION")) {
        d.caption = t_.Expect(Token::Type::String, "a caption").text;
      } else if (t_.TakeWord("FONT")) {
        d.pointSize = Coordinate();
        t_.ExpectPunct(',');
        d.face = t_.Expect(Token::Type::String, "a font name").text;
        font = true;
      } else if (t_.TakeWord("CLASS")) {
        d.className = t_.Expect(Token::Type::String, "a class name").text;
      } else if (t_.TakeWord("MENU")) {
        d.menu = t_.Expect(Token::Type::Word, "a menu name").text;
      } else {
        break;
      }
    }
    // Done after the loop because a STYLE line that follows FONT assigns style anew and would drop
    // the flag.
    if (font) d.style |= kSetFont; // a font in the template needs the flag that says so
    Begin();
    while (!TakeEnd()) {
      // Kept so that mistakes found after the whole statement is read still point at its CONTROL
      // word.
      Token control = t_.Peek();
      if (control.type == Token::Type::End) t_.Fail(control, "expected CONTROL or END before the end of the file");
      if (!t_.TakeWord("CONTROL")) t_.Fail(control, "expected CONTROL or END, found \"" + control.text + "\"");
      plat::DialogItem item;
      item.text = t_.Expect(Token::Type::String, "the control's text").text;
      t_.ExpectPunct(',');
      item.id = Id(t_.Expect(Token::Type::Number, "the control's id"));
      t_.ExpectPunct(',');
      item.className = t_.Expect(Token::Type::String, "the control's class").text;
      // Brings predefined class names to lower case, so "BUTTON" is stored as "button"; other
      // names keep their spelling.
      for (const char* predefined : {"button", "edit", "static", "listbox", "scrollbar", "combobox"})
        if (::strcasecmp(item.className.c_str(), predefined) == 0) item.className = predefined;
      t_.ExpectPunct(',');
      item.style = Flags();
      t_.ExpectPunct(',');
      item.x = Coordinate();
      t_.ExpectPunct(',');
      item.y = Coordinate();
      t_.ExpectPunct(',');
      item.cx = Coordinate();
      t_.ExpectPunct(',');
      item.cy = Coordinate();
      if (item.className.empty()) t_.Fail(control, "a control needs a class");
      // Tested before the push, so the 256th control is the one refused.
      if (d.items.size() == 255) t_.Fail(control, "a dialog holds at most 255 controls");
      d.items.push_back(std::move(item));
    }
    // An exception from SerializeDialog is reported through Fail at the token after END, as the
    // whole dialog has been read by then.
    try {
      return plat::SerializeDialog(d);
    } catch (const std::exception& e) {
      t_.Fail(t_.Peek(), e.what());
    }
  }

  Tokenizer t_;
  std::vector<Resource> out_;
};

} // namespace

std::vector<Resource> ParseScript(const std::string& path) {
  bool ok = false;
  std::string text = ReadFile(path, &ok);
  if (!ok) throw RcError(path, 0, "cannot read the resource script");
  return ScriptParser(path, text).Parse();
}

} // namespace rc
