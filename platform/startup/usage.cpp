// --help and --version: the two answers a Linux user expects of any program, given before anything
// else starts (no display, no lock, no settings read).
#include <cstdio>
#include <string>

#include "platform/kernel/profile_file.h"
#include "platform/startup/command_line.h"

#ifndef ZUB_VERSION
// Used when the build defines no version. It must be a string literal, because the --version
// answer joins it to its neighbours at compile time.
#define ZUB_VERSION "unknown"
#endif

namespace plat {

std::string UsageText() {
  std::string text = "Usage: zub /s | /c | [anything else]\n"
                     "A screen saver: a hen walks, pecks and looks back over the desktop.\n"
                     "\n"
                     "  /s, -s, s     the saver, full screen (inside xscreensaver: in its window)\n"
                     "  /c, -c, c     the configuration dialog, owned by the desktop's active window\n"
                     "  anything else, or nothing\n"
                     "                the configuration dialog without an owner\n"
                     "  --help, -h    this text\n"
                     "  --version     the version\n"
                     "The saver's and the dialog's words are compared with the whole command line,\n"
                     "in either case.\n"
                     "\n"
                     "Settings: ";
  // The folder is asked for at run time, so the text names one actual path; the lines after it
  // give the rule behind it.
  text += WindowsDirectory() + "/control.ini\n";
  text += "  ($WINDIR/control.ini, else $XDG_CONFIG_HOME/zub/control.ini, else\n"
          "  ~/.config/zub/control.ini)\n"
          "\n"
          "Exit status:\n"
          "  0  the saver ended by itself, or another copy runs on this display\n"
          "  1  the saver could not cover the screen and hold the input; the\n"
          "     configuration dialog closed; no display for the dialog\n"
          "  2  the saver's guardian could not start its drawing process three times\n"
          "\n"
          "Without an X display (no DISPLAY), only the saver words run: on a headless\n"
          "screen, recorded into zub-saver.gif in the current directory.\n"
          "\n"
          "More in man 6 zub.\n";
  return text;
}

// Writes `exitCode` only when it returns true; after false the caller's value is untouched.
bool AnswerInformationWords(const std::string& line, int* exitCode) {
  std::string text;
  // The whole line must match, in this exact case: "--help /s" and "--HELP" both return false and
  // go on to the program.
  if (line == "--help" || line == "-h")
    text = UsageText();
  else if (line == "--version")
    text = "zub " ZUB_VERSION "\n";
  else
    return false;
  // stdout may be buffered, so a full disk can show up only at the flush, while ferror keeps an
  // error that fputs already met. Either one makes the exit code 1, yet the result stays true: the
  // words were recognised, and the caller must end instead of starting the program.
  std::fputs(text.c_str(), stdout);
  *exitCode = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  return true;
}

} // namespace plat
