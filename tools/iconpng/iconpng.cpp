// iconpng <icon.ico> <out.png>: the program's icon as a PNG with transparency, for the desktop's
// menus (share/icons/hicolor/32x32/apps/zub.png).
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "platform/gdi/icon.h"
#include "platform/gdi/png.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: iconpng <icon.ico> <out.png>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<plat::Surface> pixels = plat::ParseIco(data.data(), data.size());
  if (!pixels) {
    std::cerr << "iconpng: " << argv[1] << " is not an icon\n";
    return 1;
  }
  if (!plat::WritePng(*pixels, argv[2])) {
    std::cerr << "iconpng: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
