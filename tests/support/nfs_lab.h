#pragma once

#include <string>
#include <vector>

namespace yulden::e2e {

// The NFS lab (the `nfs-lab` script beside this project's shared folder):
// three user-mode-linux machines on this host, an NFS server `srv` and two
// clients `hostA` and `hostB` that mount its export at one path. A lab is
// started with the mount options of `up` and stopped when the object goes.
// The machines' root is this host's own, read-only, so the program and the
// lab's caller run inside as they were built; they write only to the share
// and to Out(), a host directory that every machine writes to as well.
class NfsLab {
 public:
  // The script: $YULDEN_NFS_LAB, else nfs-lab on the PATH, else
  // shared/nfs-lab/nfs-lab beside the source tree or the folder above it.
  // Empty when there is none.
  static std::string Script();

  explicit NfsLab(const std::vector<std::string>& upArgs);
  ~NfsLab();
  NfsLab(const NfsLab&) = delete;
  NfsLab& operator=(const NfsLab&) = delete;

  // `up` succeeded; otherwise its exit status (3: the lab cannot run on this
  // host) and what it said.
  bool Started() const { return upStatus_ == 0; }
  int UpStatus() const { return upStatus_; }
  const std::string& UpLog() const { return upLog_; }
  double UpSeconds() const { return upSeconds_; }

  const std::string& Share() const { return share_; }
  const std::string& Out() const { return out_; }

  struct Result {
    int status = -1;
    std::string output;  // standard output and error together
    double seconds = 0;
  };
  // A bash command on `role` ("srv", "hostA", "hostB"), killed after
  // `timeoutSeconds`.
  Result Run(const std::string& role, const std::string& command, int timeoutSeconds = 600) const;
  // A power cut of `role`, booted again with the share mounted (a boot that
  // dies is tried again).
  Result Reboot(const std::string& role) const;
  // `role` calls itself `name` (from its next boot on too).
  Result Hostname(const std::string& role, const std::string& name) const;
  // The server's export copied into the host directory `dest`.
  Result Pull(const std::string& dest) const;

 private:
  Result Lab(const std::vector<std::string>& args) const;

  std::string script_;
  std::string dir_, share_, out_;
  int upStatus_ = -1;
  std::string upLog_;
  double upSeconds_ = 0;
};

// `text` as one word of a bash command line.
std::string ShellWord(const std::string& text);

}  // namespace yulden::e2e
