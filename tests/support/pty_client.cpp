/*
 * Runs a client program on a pseudo-terminal and plays the person at its keyboard and screen. What
 * the client prints is read from the master by Pump() and handed to Take(), which logs it, feeds
 * the emulated screen and answers cursor requests. Reading happens only inside ReadUntil(),
 * PlayVisit() and Wait(), so a client waiting for a cursor answer gets it only during those calls.
 * ReadUntil() and PlayVisit() share mark_, the place in the log up to which text has been used.
 * Two free helpers check UTF-8 and pick a TCP port.
 */
#include "tests/support/pty_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <utility>

namespace yulden::e2e {

PtyClient::PtyClient(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> environment = {"TERM=xterm", "LANG=C.UTF-8",
                                          "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"};
  if (const char* home = std::getenv("HOME")) environment.push_back(std::string("HOME=") + home);
  environment.insert(environment.end(), env.begin(), env.end());
  // These pointers lead into the strings of argv and environment, so both must be complete before
  // this and stay unchanged until execve.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // A new session has no controlling terminal yet, which TIOCSCTTY needs to make the slave one.
    setsid();
    ioctl(pty_.slave, TIOCSCTTY, 0);
    dup2(pty_.slave, 0);
    dup2(pty_.slave, 1);
    dup2(pty_.slave, 2);
    // This also closes the child's copy of the master, which would otherwise keep the terminal
    // open after HangUp().
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
}

PtyClient::~PtyClient() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// True means that the terminal is still open, not that anything came: a quiet timeout gives true
// as well.
bool PtyClient::Pump(Timeout timeout) {
  if (pty_.master < 0) return false;
  pollfd p{pty_.master, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(pty_.master, buffer, sizeof buffer);
  if (n <= 0) return false;  // EIO: the client and everyone else closed the terminal
  Take(std::string(buffer, static_cast<std::size_t>(n)));
  return true;
}

bool PtyClient::ReadUntil(const std::string& text, Timeout timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The log is searched before the clock is checked, so text that has already arrived is found
    // even with a zero timeout.
    const std::size_t at = shown_.find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline || !Pump(Timeout{100})) return false;
  }
}

void PtyClient::Type(const std::string& keys) {
  if (pty_.master < 0) return;
  std::size_t done = 0;
  // A write may take only part of the keys, so the rest is sent again from where it stopped.
  while (done < keys.size()) {
    const ssize_t n = write(pty_.master, keys.data() + done, keys.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void PtyClient::HangUp() {
  pty_.CloseMaster();
  // pid_ stays set, so Wait() can still collect the exit code.
  if (pid_ > 0) kill(pid_, SIGHUP);
}

termios PtyClient::Modes() const {
  termios modes{};
  tcgetattr(pty_.slave, &modes);
  return modes;
}

int PtyClient::Wait(Timeout timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      // Once reaped, the number may belong to another process; -1 keeps the destructor from
      // killing that one.
      pid_ = -1;
      return -1;
    }
    // Whatever the client still shows is read, so it never blocks on a
    // full terminal.
    if (!Pump(Timeout{20})) usleep(10'000);
  }
  pid_ = -1;
  // A client ended by SIGHUP (1) gives 129.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void PtyClient::Take(const std::string& bytes) {
  shown_ += bytes;
  if (reports_ > 0) afterProbe_ += bytes;
  // Byte by byte, so the terminal answers with the cursor where the request
  // found it.
  for (char c : bytes) {
    screen_.Feed(std::string(1, c));
    pending_ += c;
    // Four bytes are the length of the request, so one split over two reads is still recognised.
    if (pending_.size() > 4) pending_.erase(0, pending_.size() - 4);
    if (pending_ == "\x1b[6n") {
      const CursorPos at = screen_.Cursor();
      Type("\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.col) + "R");
      ++reports_;
    }
  }
}

std::vector<std::string> PtyClient::PlayVisit() {
  struct Answer {
    std::string text, key;
  };
  static const std::vector<Answer> answers = {
      {"<MORE>", " "},        {"Your wish ", "E"},
      {") Purple one", "1"},  {"And all the best in 2002!", "x"},
      {"Press a key, ", "x"}, {"Escorting you back to Other Places on ", ""},
  };
  std::vector<std::string> answered;
  const auto deadline = std::chrono::steady_clock::now() + Timeout{60'000};
  while (std::chrono::steady_clock::now() < deadline) {
    std::size_t first = std::string::npos;
    const Answer* found = nullptr;
    for (const Answer& answer : answers) {
      const std::size_t at = shown_.find(answer.text, mark_);
      // npos is the largest value, so a text that is absent never wins. With "Your wish " at 900
      // and "<MORE>" at 400, "<MORE>" is answered first.
      if (at < first) {
        first = at;
        found = &answer;
      }
    }
    if (found == nullptr) {
      if (!Pump(Timeout{100})) break;
      continue;
    }
    mark_ = first + found->text.size();
    answered.push_back(found->text);
    if (found->key.empty()) return answered;
    Type(found->key);
  }
  return {};
}

bool Utf8WithSomeOfIt(const std::string& bytes) {
  bool wide = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const std::size_t more = b < 0x80             ? 0
                             : (b & 0xe0) == 0xc0 ? 1
                             : (b & 0xf0) == 0xe0 ? 2
                             : (b & 0xf8) == 0xf0 ? 3
                                                  : 9;
    // A character cut off at the end fails: a lone 0xc3 needs one more byte, and 0 + 1 >= 1.
    if (more == 9 || i + more >= bytes.size()) return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xc0) != 0x80) return false;
    wide = wide || more > 0;
    i += more + 1;
  }
  return wide;
}

int FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = -1;
  // The port in the address is still 0, so the system picks a free one, and getsockname tells
  // which.
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace yulden::e2e
