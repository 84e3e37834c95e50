#pragma once

namespace yulden {

class Door;

// Reads keys from the local keyboard, without echo, until one is Y or N in
// either case; every other key is passed over. Returns 'Y' or 'N'. When the
// keyboard can give no more keys (standard input at its end) no answer can
// ever come, and that counts as 'N'. A hang-up or SIGTERM ends the run.
char WaitForYesNo(Door& door);

}  // namespace yulden
