// zub_rc: compiles a resource script and a module-definition file into the C++ tables of a module.
//   zub_rc --rc FILE.rc --def FILE.def [--include HEADER] --out OUT.cpp
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/rc/definition.h"
#include "tools/rc/diagnostic.h"
#include "tools/rc/emit.h"
#include "tools/rc/script.h"

// Returns 2 for a bad command line, 1 when an input is wrong or the output cannot be written, and
// 0 on success.
int main(int argc, char** argv) {
  std::string rcPath, defPath, header, outPath;
  for (int i = 1; i < argc; ++i) {
    std::string* target = nullptr;
    if (!std::strcmp(argv[i], "--rc"))
      target = &rcPath;
    else if (!std::strcmp(argv[i], "--def"))
      target = &defPath;
    else if (!std::strcmp(argv[i], "--include"))
      target = &header;
    else if (!std::strcmp(argv[i], "--out"))
      target = &outPath;
    // Catches an unknown option as well as one that stands last with no value after it.
    if (!target || i + 1 >= argc) {
      std::fprintf(stderr, "usage: zub_rc --rc FILE.rc --def FILE.def [--include HEADER] --out OUT.cpp\n");
      return 2;
    }
    *target = argv[++i];
  }
  if (rcPath.empty() || defPath.empty() || outPath.empty()) {
    std::fprintf(stderr, "usage: zub_rc --rc FILE.rc --def FILE.def [--include HEADER] --out OUT.cpp\n");
    return 2;
  }
  try {
    rc::ModuleDefinition def = rc::ParseDefinition(defPath);
    std::vector<rc::Resource> resources = rc::ParseScript(rcPath);
    std::string source = rc::EmitModule(def, resources, header, rcPath + " and " + defPath);
    // The text goes to a temporary file beside the output and is renamed over it only when
    // complete, so a failed write leaves an earlier output as it was.
    std::string temp = outPath + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << source;
      // Flushing here brings out errors, such as a full disk, that buffering could hide until the
      // stream closes. The block ends before the rename, so the file is closed by then.
      if (!out.flush()) {
        std::fprintf(stderr, "%s: error: cannot write\n", outPath.c_str());
        std::remove(temp.c_str());
        return 1;
      }
    }
    if (std::rename(temp.c_str(), outPath.c_str()) != 0) {
      std::fprintf(stderr, "%s: error: cannot write\n", outPath.c_str());
      std::remove(temp.c_str());
      return 1;
    }
  } catch (const rc::RcError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
