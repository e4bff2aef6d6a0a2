// WindowTable: the per-window records of one of the platform's classes (a button's check state, a
// dialog's procedure and default id...), keyed by window handle. A record is attached when its
// window is made and dropped at WM_NCDESTROY, so a handle that no longer names a window finds none.
#pragma once

#include <map>
#include <memory>

#include "platform/win16.h"

namespace plat::dialogs {

template <class T>
class WindowTable {
public:
  T* Find(HWND window) const {
    auto it = records_.find(window);
    return it == records_.end() ? nullptr : it->second.get();
  }
  T& Attach(HWND window, std::unique_ptr<T> record) {
    auto& slot = records_[window];
    slot = std::move(record);
    return *slot;
  }
  // Drops the record; it is destroyed after it has left the table, so its destructor may use it.
  void Detach(HWND window) {
    auto it = records_.find(window);
    if (it == records_.end()) return;
    std::unique_ptr<T> gone = std::move(it->second);
    records_.erase(it);
  }
  std::size_t Size() const { return records_.size(); }

  // The window procedure of a control class whose record handles its messages: the record is
  // made with the window (a style the class cannot draw refuses the creation) and dropped with it.
  LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY) {
      Detach(window);
      return DefWindowProc(window, message, wParam, lParam);
    }
    T* record = Find(window);
    if (!record) {
      if (message == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        if (cs && !T::StyleSupported(cs->style)) return FALSE;
      }
      record = &Attach(window, std::make_unique<T>(window));
    }
    return record->Handle(message, wParam, lParam);
  }

private:
  std::map<HWND, std::unique_ptr<T>> records_;
};

} // namespace plat::dialogs
