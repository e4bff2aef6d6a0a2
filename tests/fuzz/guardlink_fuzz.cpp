// Fuzzes the lock's link, what comes over the guardian's socket from either end: any bytes, in any
// chunks, through the reader; every message it gives must be one a line can say, and say again.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/guardian/link/guard_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace plat::guard;
  if (size == 0) return 0;
  // The first byte picks the chunk size, so lines arrive split anywhere.
  const std::size_t chunk = 1 + data[0] % 64;
  LinkReader reader;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t n = size - 1;
  for (std::size_t i = 0; i < n; i += chunk) {
    reader.Feed(bytes + i, std::min(chunk, n - i));
    while (std::optional<Message> m = reader.Next()) {
      if (m->kind == Message::Kind::Settings && m->text.size() > kMaxSettingsText) std::abort();
      // What was read, written again, reads back the same.
      std::string again = FormatMessage(*m);
      LinkReader back;
      back.Feed(again.data(), again.size());
      std::optional<Message> same = back.Next();
      if (!same || same->kind != m->kind || same->a != m->a || same->b != m->b || same->c != m->c ||
          same->d != m->d || same->e != m->e || same->f != m->f || same->text != m->text) {
        std::fprintf(stderr, "a message does not read back as itself\n");
        std::abort();
      }
    }
    if (reader.Buffered() > kMaxLine + kMaxSettingsText + chunk) std::abort(); // bounded
  }
  return 0;
}
