// Any bytes as 3RDPARTY.DAT: no line read holds a line feed, lines written
// back read back the same, and taking an entry out removes exactly its
// command line and the title after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hostfiles/registry.h"
#include "tests/fuzz/scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace yulden;
  const std::string path = fuzz::PutScratchFile(
      "3rdparty.dat", std::string_view(reinterpret_cast<const char*>(data), size));

  Lines lines = ReadRegistry(path);
  for (const std::string& line : lines)
    if (line.find('\n') != std::string::npos) std::abort();
  WriteRegistry(path, lines);
  if (ReadRegistry(path) != lines) std::abort();

  DropEmptyLines(lines);
  if (std::count(lines.begin(), lines.end(), std::string()) != 0) std::abort();
  if (lines.empty()) return 0;
  // The entry of a program whose command line is one of the lines.
  const std::string& picked = lines[data[0] % lines.size()];
  const RegistryEntry entry{picked, "title"};
  if (!IsInstalled(lines, entry)) std::abort();
  const auto first = std::find(lines.begin(), lines.end(), picked) - lines.begin();
  Lines removed = lines;
  RemoveEntry(removed, entry);
  Lines expected = lines;
  expected.erase(expected.begin() + first,
                 expected.begin() + std::min<std::ptrdiff_t>(first + 2, expected.size()));
  if (removed != expected) std::abort();
  return 0;
}
