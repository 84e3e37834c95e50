/*
 * Points the program's two log places into a fresh scratch directory and reads back what lands
 * there. The constructor switches them last, once the socket is bound; the destructor switches
 * back before it closes and deletes anything.
 */
#include "platform/fake_log.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace yulden {

FakeLog::FakeLog() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/yulden-log-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real directory name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("FakeLog: mkdtemp");
  dir_ = pattern;
  const std::string socketPath = dir_ + "/log";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A closing zero must fit too: where sun_path has 108 bytes, 107 characters pass and 108 throw.
  if (socketPath.size() >= sizeof address.sun_path)
    throw std::runtime_error("FakeLog: path too long");
  socketPath.copy(address.sun_path, socketPath.size());
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("FakeLog: cannot bind " + socketPath);
  // Room for many lines, so that none is lost before the test reads it.
  const int room = 1 << 20;
  setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  before_ = SetLogPlaces({dir_ + "/DEBUG.MUL", socketPath});
}

FakeLog::~FakeLog() {
  SetLogPlaces(before_);
  if (socket_ >= 0) close(socket_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string FakeLog::FaultLog() const {
  std::ifstream in(dir_ + "/DEBUG.MUL", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FakeLog::SystemLog() {
  char buffer[4096];
  // One datagram per recv; an empty one returns 0 and is still kept, and -1 ends the loop.
  for (ssize_t n; (n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
    received_.emplace_back(buffer, static_cast<std::size_t>(n));
  return received_;
}

}  // namespace yulden
