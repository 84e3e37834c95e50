/*
 * Turns "dir/a" into "dir/.a.<own number>.new"; the number is built at the first call and kept in
 * a static from then on.
 */
#include "platform/private_name.h"

#include <unistd.h>

#include "platform/machine.h"
#include "platform/path_parts.h"

namespace yulden {

const std::string& OwnNumber() {
  static const std::string number = ThisMachineBoot().boot + "-" + std::to_string(getpid());
  return number;
}

std::string PrivateName(const std::string& path) {
  return DirectoryOf(path) + "." + FileNameOf(path) + "." + OwnNumber() + ".new";
}

}  // namespace yulden
