// The About library's Windows entries: the loader's DllMain hands the instance to LibMain, and the
// exported AboutKestrix is a plain C name (kesabout.def) for the saver's GetProcAddress.
#include "about/kesabout.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) return LibMain(instance);
  return TRUE;
}

extern "C" void WINAPI KestrixAboutEntry(HWND owner, LPCSTR name) { AboutKestrix(owner, name); }
