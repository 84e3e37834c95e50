#pragma once

#include <string>

#include "tests/support/lord_dir.h"

namespace yulden::e2e {

// An ext4 file system in an image file, on a loop device, mounted for one
// test. The LORD directory is its directory /lord (not the file system's
// root, as on a BBS), mounted over a scratch LordDir, so that every LordDir
// helper works on it.
class LoopDisk {
 public:
  // Why this machine cannot do it (not root, no loop devices, no mkfs.ext4
  // or e2fsck); empty when it can.
  static std::string Unavailable();

  // A new, empty file system with an empty /lord.
  LoopDisk();
  // The file system of an image taken by CutCopy, as the machine finds it
  // after the power comes back: checked by e2fsck -p (which replays the
  // journal) and mounted.
  explicit LoopDisk(const std::string& image);
  // Unmounted; the image file is removed.
  ~LoopDisk();
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;

  LordDir& Lord() { return lord_; }
  const LordDir& Lord() const { return lord_; }
  // Everything written so far reaches the device.
  void Sync() const;
  // The power cut: a copy of what has reached the block device by now, as
  // a new image file (removed with this disk). The file system is not
  // synced first; the copy is taken while no write is under way on the
  // device, so it is one moment's state.
  std::string CutCopy();
  // e2fsck's exit code and what it printed (for an image).
  int FsckCode() const { return fsckCode_; }
  const std::string& FsckReport() const { return fsckReport_; }

 private:
  void Create();
  void Recover(const std::string& image);
  void Attach(const std::string& image);
  void MountLord();
  // Everything mounted is unmounted, and the image files removed.
  void Unmount();

  std::string work_;  // holds the images and the mount point
  std::string image_;
  std::string device_;     // /dev/loopN
  std::string blockName_;  // loopN
  std::string mountPoint_;
  bool mounted_ = false;
  bool lordMounted_ = false;
  int copies_ = 0;
  int fsckCode_ = 0;
  std::string fsckReport_;
  LordDir lord_;
};

}  // namespace yulden::e2e
