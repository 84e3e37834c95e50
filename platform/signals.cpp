#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/own_descriptors.h"

namespace yulden {
namespace {

volatile sig_atomic_t hangup = 0;
// A pipe written by the handler: a wait that polls its read end wakes even
// when the signal arrived between the caller's last look and the wait.
int wakePipe[2] = {-1, -1};
int deferrals = 0;

void Wake() {
  if (wakePipe[1] < 0) return;
  char b = 1;
  ssize_t ignored = write(wakePipe[1], &b, 1);  // full pipe: already awake
  (void)ignored;
}

extern "C" void OnHangupSignal(int) {
  int saved = errno;
  hangup = 1;
  Wake();
  errno = saved;
}

void MakeWakePipe() {
  if (wakePipe[0] >= 0) return;
  int p[2];
  if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return;  // waits then rely on EINTR alone
  for (int i = 0; i < 2; ++i) {
    // Kept clear of the low numbers, where the BBS hands descriptors over
    // (the copy shares the pipe's O_NONBLOCK and is close-on-exec too).
    int high = fcntl(p[i], F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
    if (high >= 0) {
      close(p[i]);
      p[i] = high;
    }
  }
  wakePipe[0] = p[0];
  wakePipe[1] = p[1];
  NoteOwnDescriptor(p[0]);
  NoteOwnDescriptor(p[1]);
}

}  // namespace

void InstallSignalHandlers() {
  MakeWakePipe();
  struct sigaction sa {};
  sa.sa_handler = OnHangupSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns at once
  // SIGINT and SIGQUIT only come from outside (raw mode keeps the keyboard
  // from sending them); they, and the signals whose default action would
  // end the run on the spot (SIGUSR1, SIGUSR2, SIGALRM), end it the same
  // way, terminal restored.
  for (int signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
    sigaction(signal, &sa, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // A write past the file-size limit fails as a write error (a full disk),
  // which takes the append back, instead of killing the run halfway.
  sigaction(SIGXFSZ, &ignore, nullptr);
}

bool HangupRequested() { return hangup != 0; }

void ClearHangupForTest() {
  hangup = 0;
  DrainSignalWake();
}

int SignalWakeFd() { return wakePipe[0]; }

void DrainSignalWake() {
  if (wakePipe[0] < 0) return;
  char buf[64];
  while (read(wakePipe[0], buf, sizeof buf) > 0) {
  }
}

void RenewSignalWake() {
  if (hangup != 0) Wake();
}

HangupDeferral::HangupDeferral() { ++deferrals; }
HangupDeferral::~HangupDeferral() { --deferrals; }
bool HangupDeferral::Active() { return deferrals > 0; }

}  // namespace yulden
