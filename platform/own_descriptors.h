#pragma once

namespace yulden {

// The lowest number of a descriptor the program opens for itself and keeps,
// clear of the low numbers, where the BBS hands descriptors over.
inline constexpr int kFirstOwnDescriptor = 64;

// The descriptors the program opens for itself and keeps for the run (the
// signal pipe, the local screen's own descriptor), which a drop file can
// never name as the caller's line.
void NoteOwnDescriptor(int fd);
void ForgetOwnDescriptor(int fd);
bool IsOwnDescriptor(int fd);

// The open file behind `fd` opened once more, as a descriptor of the
// program's own with a file description of its own: non-blocking,
// close-on-exec, never the controlling terminal, numbered from
// kFirstOwnDescriptor and noted as own. `access` is O_RDONLY, O_WRONLY or
// O_RDWR. A terminal, a pipe or a device can so be read and written without
// waiting while the BBS's own descriptor keeps its mode. -1 when that cannot
// be done: no /proc, no permission to open the file (a terminal or pipe
// made by another user), a pipe with nobody at its other end, or another
// file than `fd`'s would open (a pseudo-terminal's master, whose device
// makes a new one at every open; a socket, which cannot be opened at all).
int OpenOwnDescriptor(int fd, int access);
// Closes a descriptor of OpenOwnDescriptor and forgets it; -1 is passed over.
void CloseOwnDescriptor(int fd);

}  // namespace yulden
