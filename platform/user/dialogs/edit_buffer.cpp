/*
 * Keeps the text and both ends of the selection consistent: each edit that goes through leaves
 * caret and anchor equal and within 0..length. Backspace and Delete try DeleteSelection first, and
 * Left and Right go through MoveTo, which does the clamping at the end of the text.
 */
#include "platform/user/dialogs/edit_buffer.h"

#include <algorithm>

namespace plat::dialogs {

void EditBuffer::SetText(std::string_view text) {
  text_.assign(text);
  caret_ = anchor_ = 0;
}

std::size_t EditBuffer::Insert(std::string_view text) {
  const std::size_t start = SelStart(), end = SelEnd();
  const std::size_t kept = text_.size() - (end - start);
  // The selected characters count as room because they are replaced: with a limit of 10, a text of
  // 10 and 3 selected, kept is 7 and room 3. The comparison prevents an unsigned wraparound when
  // the text already exceeds the limit.
  const std::size_t room = kept < limit_ ? limit_ - kept : 0;
  const std::size_t n = std::min(room, text.size());
  text_.replace(start, end - start, text.substr(0, n));
  caret_ = anchor_ = start + n;
  return n;
}

bool EditBuffer::DeleteSelection() {
  if (!HasSelection()) return false;
  const std::size_t start = SelStart();
  text_.erase(start, SelEnd() - start);
  caret_ = anchor_ = start;
  return true;
}

bool EditBuffer::Backspace() {
  if (DeleteSelection()) return true;
  if (caret_ == 0) return false;
  text_.erase(caret_ - 1, 1);
  caret_ = anchor_ = caret_ - 1;
  return true;
}

bool EditBuffer::Delete() {
  if (DeleteSelection()) return true;
  if (caret_ >= text_.size()) return false;
  text_.erase(caret_, 1);
  return true;
}

void EditBuffer::MoveTo(std::size_t position, bool extend) {
  caret_ = std::min(position, text_.size());
  if (!extend) anchor_ = caret_;
}

void EditBuffer::Left(bool extend) {
  if (!extend && HasSelection()) {
    MoveTo(SelStart(), false);
    return;
  }
  MoveTo(caret_ > 0 ? caret_ - 1 : 0, extend);
}

void EditBuffer::Right(bool extend) {
  if (!extend && HasSelection()) {
    MoveTo(SelEnd(), false);
    return;
  }
  MoveTo(caret_ + 1, extend);
}

void EditBuffer::Select(std::size_t start, std::size_t end) {
  anchor_ = std::min(start, text_.size());
  caret_ = std::min(end, text_.size());
}

} // namespace plat::dialogs
