// EditBuffer: the text of a single-line edit control and its selection, without any drawing: the
// insertion point (caret) and the other end of the selection (anchor), the length limit, and the
// editing steps the keys map to. Positions are character indices 0..length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat::dialogs {

class EditBuffer {
public:
  static constexpr std::size_t kDefaultLimit = 30000;

  const std::string& Text() const { return text_; }
  std::size_t Length() const { return text_.size(); }
  std::size_t Caret() const { return caret_; }
  std::size_t Anchor() const { return anchor_; }
  std::size_t SelStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
  std::size_t SelEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
  bool HasSelection() const { return caret_ != anchor_; }
  std::string Selected() const { return text_.substr(SelStart(), SelEnd() - SelStart()); }

  std::size_t Limit() const { return limit_; }
  // A text already longer than a new limit stays as it is.
  void SetLimit(std::size_t limit) { limit_ = limit; }

  // Replaces everything; the caret goes to the start.
  void SetText(std::string_view text);
  // Replaces the selection with as much of `text` as the limit lets in; returns how many
  // characters went in (fewer than given means the control is full).
  std::size_t Insert(std::string_view text);
  // Deletes the selection, or the character before (Backspace) or after (Delete) the caret.
  // False when there was nothing to delete.
  bool Backspace();
  bool Delete();
  bool DeleteSelection();

  // Moves the caret; `extend` keeps the anchor (Shift held), otherwise the selection collapses.
  void MoveTo(std::size_t position, bool extend);
  // Left and Right: without `extend` a selection collapses to its own edge first.
  void Left(bool extend);
  void Right(bool extend);
  // EM_SETSEL: the anchor at `start`, the caret at `end`, each clamped to the text.
  void Select(std::size_t start, std::size_t end);

private:
  std::string text_;
  std::size_t caret_ = 0, anchor_ = 0;
  std::size_t limit_ = kDefaultLimit;
};

} // namespace plat::dialogs
