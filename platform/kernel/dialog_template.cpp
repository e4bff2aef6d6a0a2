/*
 * Turns a DialogTemplate into its binary layout and back. SerializeDialog pushes the fields
 * through Writer and ParseDialog pulls them through Reader in the same order, so a change to one
 * side needs its match on the other. Both rely on kClasses for the one-byte class codes and on
 * kSetFont to tell whether font fields are present. Contents that the layout cannot hold make
 * serializing throw, while bytes that do not parse give nullopt.
 */
#include "platform/kernel/dialog_template.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "platform/kernel/ansi.h"

namespace plat {

namespace {

// The predefined control classes and the byte that stands for each.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 6> kClasses{
    {{"button", 0x80}, {"edit", 0x81}, {"static", 0x82}, {"listbox", 0x83}, {"scrollbar", 0x84}, {"combobox", 0x85}}};

// Appends little-endian fields and zero-terminated strings.
class Writer {
public:
  void Byte(std::uint8_t b) { out.push_back(b); }
  // Low byte first: 0x1234 is stored as 34 12.
  void Word(std::uint16_t w) {
    Byte(static_cast<std::uint8_t>(w));
    Byte(static_cast<std::uint8_t>(w >> 8));
  }
  void Dword(std::uint32_t d) {
    Word(static_cast<std::uint16_t>(d));
    Word(static_cast<std::uint16_t>(d >> 16));
  }
  void Text(const std::string& s) {
    // A zero inside the string would end it early on reading and shift every field after it.
    if (s.find('\0') != std::string::npos) throw std::invalid_argument("dialog text with a zero byte");
    out.insert(out.end(), s.begin(), s.end());
    Byte(0);
  }
  std::vector<std::uint8_t> out;
};

// Reads little-endian fields; any read past the end marks the whole parse as failed.
class Reader {
public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  std::uint8_t Byte() {
    // Failure sticks and reads then yield 0, so callers can read on and check ok() once at the
    // end.
    if (pos_ >= size_) {
      ok_ = false;
      return 0;
    }
    return data_[pos_++];
  }
  // Does not mark a failure at the end of the data; the read that follows does.
  std::uint8_t Peek() const { return pos_ < size_ ? data_[pos_] : 0; }
  std::uint16_t Word() {
    // Read in a statement of its own, because the operands of | have no fixed order of evaluation.
    std::uint16_t lo = Byte();
    return static_cast<std::uint16_t>(lo | (Byte() << 8));
  }
  std::uint32_t Dword() {
    std::uint32_t lo = Word();
    return lo | (static_cast<std::uint32_t>(Word()) << 16);
  }
  std::string Text() {
    std::string s;
    while (ok_) {
      std::uint8_t c = Byte();
      if (!ok_ || c == 0) break;
      s.push_back(static_cast<char>(c));
    }
    return s;
  }
  void Skip(std::size_t n) {
    // Compared with what is left, as pos_ + n might overflow; pos_ never passes size_, so the
    // subtraction cannot wrap.
    if (n > size_ - pos_)
      ok_ = false;
    else
      pos_ += n;
  }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

constexpr std::uint32_t kSetFont = 0x40; // DS_SETFONT

} // namespace

std::vector<std::uint8_t> SerializeDialog(const DialogTemplate& d) {
  if (d.items.size() > 255) throw std::length_error("a dialog holds at most 255 controls");
  Writer w;
  w.Dword(d.style);
  w.Byte(static_cast<std::uint8_t>(d.items.size()));
  // The cast keeps the bits of a negative coordinate: -2 is stored as 0xFFFE and ParseDialog's
  // cast to short restores it.
  w.Word(static_cast<std::uint16_t>(d.x));
  w.Word(static_cast<std::uint16_t>(d.y));
  w.Word(static_cast<std::uint16_t>(d.cx));
  w.Word(static_cast<std::uint16_t>(d.cy));
  w.Text(d.menu);
  w.Text(d.className);
  w.Text(d.caption);
  if (d.style & kSetFont) {
    w.Word(static_cast<std::uint16_t>(d.pointSize));
    w.Text(d.face);
  }
  for (const DialogItem& item : d.items) {
    w.Word(static_cast<std::uint16_t>(item.x));
    w.Word(static_cast<std::uint16_t>(item.y));
    w.Word(static_cast<std::uint16_t>(item.cx));
    w.Word(static_cast<std::uint16_t>(item.cy));
    w.Word(item.id);
    w.Dword(item.style);
    bool predefined = false;
    for (const auto& [name, code] : kClasses) {
      if (AnsiEqualNoCase(name, item.className)) {
        w.Byte(code);
        predefined = true;
        break;
      }
    }
    if (!predefined) {
      // The reader takes a first byte of 0x80 or more for a class code, so a name must not begin
      // with one.
      if (item.className.empty() || static_cast<std::uint8_t>(item.className[0]) >= 0x80)
        throw std::invalid_argument("control class name \"" + item.className + "\" cannot be stored");
      w.Text(item.className);
    }
    w.Text(item.text);
    w.Byte(0); // no extra bytes
  }
  return std::move(w.out);
}

std::optional<DialogTemplate> ParseDialog(const std::uint8_t* data, std::size_t size) {
  if (!data) return std::nullopt;
  Reader r(data, size);
  DialogTemplate d;
  d.style = r.Dword();
  int count = r.Byte();
  d.x = static_cast<short>(r.Word());
  d.y = static_cast<short>(r.Word());
  d.cx = static_cast<short>(r.Word());
  d.cy = static_cast<short>(r.Word());
  d.menu = r.Text();
  d.className = r.Text();
  d.caption = r.Text();
  if (d.style & kSetFont) {
    d.pointSize = static_cast<short>(r.Word());
    d.face = r.Text();
  }
  for (int i = 0; i < count && r.ok(); ++i) {
    DialogItem item;
    item.x = static_cast<short>(r.Word());
    item.y = static_cast<short>(r.Word());
    item.cx = static_cast<short>(r.Word());
    item.cy = static_cast<short>(r.Word());
    item.id = r.Word();
    item.style = r.Dword();
    if (r.Peek() >= 0x80) {
      std::uint8_t code = r.Byte();
      item.className.clear();
      for (const auto& [name, c] : kClasses)
        if (c == code) item.className = name;
      if (item.className.empty()) return std::nullopt; // a class byte nobody defined
    } else {
      item.className = r.Text();
    }
    item.text = r.Text();
    // Extra bytes are stepped over and not kept, so serializing the result again writes a count of
    // 0.
    r.Skip(r.Byte());
    d.items.push_back(std::move(item));
  }
  // One check covers all the reads above, including an item cut short. Bytes after the last item
  // are ignored.
  if (!r.ok()) return std::nullopt;
  return d;
}

} // namespace plat
