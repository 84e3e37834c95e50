#pragma once

namespace yulden {

// Thrown to end the run from wherever the end is decided (the closing scene,
// a lost carrier, the time limit, a write error). Only main catches it, so the
// stack unwinds and every destructor restores what it holds: the terminal,
// open files, lock files. Deliberately not a std::exception, so that a
// handler for faults never swallows it.
struct ProgramEnd {};

}  // namespace yulden
