/*
 * Reads a file's bytes unchanged into a string; a file that cannot be opened gives an empty one.
 */
#include "tests/support/whole_file.h"

#include <fstream>
#include <iterator>

namespace yulden::e2e {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace yulden::e2e
