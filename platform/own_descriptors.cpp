#include "platform/own_descriptors.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace yulden {
namespace {
// Never destroyed: the objects that hold such descriptors may be static
// ones of their own, closed while the program exits after this list would
// have gone.
std::vector<int>& OwnDescriptors() {
  static std::vector<int>& own = *new std::vector<int>;
  return own;
}
}  // namespace

void NoteOwnDescriptor(int fd) {
  if (fd >= 0 && !IsOwnDescriptor(fd)) OwnDescriptors().push_back(fd);
}

void ForgetOwnDescriptor(int fd) { std::erase(OwnDescriptors(), fd); }

bool IsOwnDescriptor(int fd) {
  return fd >= 0 && std::ranges::find(OwnDescriptors(), fd) != OwnDescriptors().end();
}

int OpenOwnDescriptor(int fd, int access) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISSOCK(st.st_mode)) return -1;
  // A pseudo-terminal's master (the one descriptor that tells its
  // terminal's number) opened again would be the master of a new one.
  unsigned int number = 0;
  if (S_ISCHR(st.st_mode) && ::ioctl(fd, TIOCGPTN, &number) == 0) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int again = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (again < 0) return -1;
  struct stat now {};
  if (::fstat(again, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
      now.st_rdev != st.st_rdev) {
    ::close(again);
    return -1;
  }
  int own = ::fcntl(again, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
  if (own >= 0) {
    ::close(again);
  } else {
    own = again;  // every high number taken: the low one serves as well
  }
  NoteOwnDescriptor(own);
  return own;
}

void CloseOwnDescriptor(int fd) {
  if (fd < 0) return;
  ForgetOwnDescriptor(fd);
  ::close(fd);
}

}  // namespace yulden
