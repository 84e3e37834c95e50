#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace yulden {

// The program's own file that several runs use at once, each in a part of
// its own (YULDEN.DTJ): reads see what the others wrote meanwhile, and a
// part is claimed with a kernel lock that ends with the run that holds it.
class SharedFile {
 public:
  // `firstSize`: the room the file takes when it is made, so that later
  // writes within it never need more.
  SharedFile(std::string path, long long firstSize)
      : path_(std::move(path)), firstSize_(firstSize) {}
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Opened for reading and writing, created when missing (never through a
  // symbolic link); a failure is thrown.
  void Open();
  // Opened for reading only; false when there is no such file. Nothing is
  // created or changed (claims can then only be tested).
  bool OpenToRead();
  // Whether this run made the file (its name is then not yet durable).
  bool Created() const { return created_; }
  const std::string& Path() const { return path_; }
  long long Size();
  // What the file holds from `offset` on, up to `count` bytes.
  std::string Read(long long offset, std::size_t count);
  // The same under a kernel read lock of bytes [0, lockLength), taken for
  // the read alone: a network file system then reads the server's bytes,
  // not its cache.
  std::string ReadFresh(long long offset, std::size_t count, long long lockLength);
  void Write(long long offset, std::string_view bytes);
  // Takes room up to `size` bytes (a file system that cannot leaves the
  // file sparse); a full disk is thrown.
  void Reserve(long long size);
  void Sync();
  // Only the bytes (and the size where it grew): fdatasync.
  void SyncData();
  // Moves the file out of the way under `asideName` (in its directory,
  // never over a file of that name) and opens a new one in its place.
  void SetAside(const std::string& asideName);
  enum class Claim { kTaken, kBusy, kNoKernelLocks };
  // Claims bytes [offset, offset + length) for this run: kBusy while a
  // living run holds them; kNoKernelLocks where the file system keeps no
  // such locks. A claim lasts until Unclaim or the run's end, however it
  // ends.
  Claim TryClaim(long long offset, long long length);
  // Whether a claim could be taken now (kTaken: nobody holds the bytes),
  // without taking it.
  Claim TestClaim(long long offset, long long length);
  void Unclaim(long long offset, long long length);
  // Whether its claims are seen by every machine that opens the file
  // (platform/lock_reach).
  bool ClaimsReachEveryMachine();

 private:
  void Keep(int fd);

  std::string path_;
  long long firstSize_;
  int fd_ = -1;
  bool created_ = false;
  bool readOnly_ = false;
};

}  // namespace yulden
