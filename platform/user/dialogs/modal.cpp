// Modal dialogs: DialogBox and its variants, and the modal loop they (and message boxes) run.
#include <cstdio>
#include <optional>

#include "platform/core/object.h"
#include "platform/kernel/dialog_template.h"
#include "platform/user/dialogs/dialog.h"
#include "platform/user/user.h"

namespace plat::dialogs {

namespace {

// A missing resource gives no template silently; one that loads but cannot be locked or parsed is
// also reported on stderr. Parsing comes before FreeResource because it reads straight from the
// locked resource memory.
std::optional<DialogTemplate> TemplateFromResource(HINSTANCE instance, LPCSTR name) {
  HRSRC res = FindResource(instance, name, RT_DIALOG);
  if (!res) return std::nullopt;
  DWORD size = SizeofResource(instance, res);
  HGLOBAL mem = LoadResource(instance, res);
  if (!mem) return std::nullopt;
  std::optional<DialogTemplate> tmpl;
  if (const void* data = LockResource(mem)) tmpl = ParseDialog(static_cast<const std::uint8_t*>(data), size);
  FreeResource(mem);
  if (!tmpl) std::fprintf(stderr, "zub: DialogBox: a dialog template that cannot be read\n");
  return tmpl;
}

// Any failure before the loop gives -1: no template, an owner handle that no longer names a
// window, or a dialog that could not be created. An owner of 0 passes the check.
short RunTemplate(HINSTANCE instance, const std::optional<DialogTemplate>& tmpl, HWND owner, DLGPROC proc, LPARAM init) {
  if (!tmpl) return -1;
  if (owner && !IsWindow(owner)) return -1;
  HWND dialog = CreateDialogFromTemplate(instance, *tmpl, owner, proc, init);
  if (!dialog) return -1;
  return RunModal(dialog, owner, MSGF_DIALOGBOX);
}

// The numeric form of a template name for the trace: MAKEINTRESOURCE(5) gives 5. A string name
// gives -1, and the callers pass the string itself beside it.
long long ResourceId(LPCSTR name) {
  return IS_INTRESOURCE(name) ? static_cast<long long>(reinterpret_cast<std::uintptr_t>(name)) : -1;
}

} // namespace

// Runs the message loop until the dialog's record is marked ended or is gone, then destroys the
// window if it still exists. The result stays -1 unless the record supplies one.
short RunModal(HWND dialog, HWND owner, short filterCode) {
  HWND ownerTop = TopLevelOf(owner);
  bool ownerDisabled = false;
  // Only an owner that was enabled is disabled here and enabled again at the end. With nested
  // dialogs, the inner run leaves alone an owner that an outer one had already disabled.
  if (ownerTop && IsWindowEnabled(ownerTop)) {
    EnableWindow(ownerTop, FALSE);
    ownerDisabled = true;
  }
  // A dialog made without WS_VISIBLE shows when its loop first finds nothing to do, unless its
  // procedure has shown it by then.
  bool showWhenIdle = !StyleVisible(dialog);
  short result = -1;
  for (;;) {
    // Looked up afresh on each pass, since a message dispatched in the previous one may have
    // destroyed the window and its record.
    Dialog* d = FindDialog(dialog);
    if (!d) break; // destroyed behind the dialog manager's back
    if (d->Ended()) {
      result = d->Result();
      break;
    }
    MSG msg{};
    if (showWhenIdle) {
      if (StyleVisible(dialog)) {
        showWhenIdle = false;
      } else if (!PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE)) {
        showWhenIdle = false;
        ShowWindow(dialog, SW_SHOWNORMAL);
        UpdateWindow(dialog);
        continue;
      }
    }
    if (!GetMessage(&msg, 0, 0, 0)) {
      // A quit is left for the loop outside; a run that ended (display gone) ends every loop anyway.
      if (msg.message == WM_QUIT && !RunEnded()) PostQuitMessage(static_cast<short>(msg.wParam));
      // GetMessage can run window procedures before it returns, so the record is looked up again;
      // a result set by then is kept.
      d = FindDialog(dialog);
      if (d && d->Ended()) result = d->Result();
      break;
    }
    // The hooks see the message before any dialog key handling, and a nonzero answer from them
    // swallows it.
    if (CallMsgFilter(&msg, filterCode)) continue;
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // The owner is enabled before the dialog is destroyed. In the other order the system would find
  // the owner disabled when it picks the next active window, and could activate another program's
  // window.
  if (ownerDisabled && IsWindow(ownerTop)) EnableWindow(ownerTop, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (ownerTop && IsWindow(ownerTop) && IsWindowVisible(ownerTop) && GetActiveWindow() != ownerTop)
    SetActiveWindow(ownerTop);
  return result;
}

} // namespace plat::dialogs

using namespace plat::dialogs;

short DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc) {
  plat::Trace("DialogBox", {instance, ResourceId(templateName), owner},
              IS_INTRESOURCE(templateName) ? nullptr : templateName);
  if (plat::ShouldFail("DialogBox")) return -1;
  return RunTemplate(instance, TemplateFromResource(instance, templateName), owner, dialogProc, 0);
}

short DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM init) {
  plat::Trace("DialogBoxParam", {instance, ResourceId(templateName), owner, static_cast<long long>(init)},
              IS_INTRESOURCE(templateName) ? nullptr : templateName);
  if (plat::ShouldFail("DialogBoxParam")) return -1;
  return RunTemplate(instance, TemplateFromResource(instance, templateName), owner, dialogProc, init);
}

short DialogBoxIndirect(HINSTANCE instance, HGLOBAL dialogTemplate, HWND owner, DLGPROC dialogProc) {
  plat::Trace("DialogBoxIndirect", {instance, dialogTemplate, owner});
  if (plat::ShouldFail("DialogBoxIndirect")) return -1;
  std::optional<plat::DialogTemplate> tmpl;
  DWORD size = GlobalSize(dialogTemplate);
  // The lock is held just for the parse, not for the whole life of the modal loop.
  if (const void* data = GlobalLock(dialogTemplate)) {
    tmpl = plat::ParseDialog(static_cast<const std::uint8_t*>(data), size);
    GlobalUnlock(dialogTemplate);
  }
  return RunTemplate(instance, tmpl, owner, dialogProc, 0);
}
