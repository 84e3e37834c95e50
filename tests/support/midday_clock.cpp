// Linked into every test program (not into the benchmarks): before main, the
// system log is switched off for the process (the end below), and the
// process's local time zone is set so that its local clock reads twelve
// o'clock and some minutes. A test compares the stamps that a run writes
// with today's date as the test computes it, and the runs inherit this TZ
// (the launcher passes it on): the date that both see cannot change until
// eleven hours later, so no run crosses local midnight in the middle of a
// test. A run that sets its own TZ (TzForSeed) starts on the test's date.
#include <stdlib.h>
#include <time.h>

#include <cstdio>

#include "platform/diagnostic_log.h"

namespace {

struct MiddayClock {
  MiddayClock() {
    const long utcHour = static_cast<long>(time(nullptr) % 86400) / 3600;
    // Hours east of Greenwich that make the local hour 12, from -11 to +12.
    long east = 12 - utcHour;
    if (east < -11) east += 24;
    // POSIX offsets count west of Greenwich.
    char tz[32];  // room for any long, as the compiler counts it
    std::snprintf(tz, sizeof tz, "YUL%+ld", -east);
    setenv("TZ", tz, 1);
    tzset();
  }
};

const MiddayClock kMiddayClock;

// Nor does a test program write into the machine's system log: a test that
// wants the lines catches them (FakeLog). DEBUG.MUL stays in the current
// directory, which each test that logs makes a scratch one.
struct NoSystemLog {
  NoSystemLog() { yulden::SetLogPlaces({"DEBUG.MUL", ""}); }
};

const NoSystemLog kNoSystemLog;

}  // namespace
