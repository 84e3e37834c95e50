#include <sys/stat.h>

#include <memory>

#include "platform/clock.h"
#include "platform/fd_line.h"
#include "platform/line.h"

namespace yulden {
namespace {

// A pipe pair that the BBS hands over (a board that runs doors on standard
// input and output: the caller's keys on descriptor 0, answered on
// descriptor 1), or any other byte stream that is neither a socket nor a
// terminal. The bytes pass as they are; the caller's XON and XOFF are read
// by the line. Read and written through descriptors of the program's own
// where they can be had, else the BBS's own, only when they are ready.
class PipeLine : public FdLine {
 public:
  explicit PipeLine(Clock& clock) : FdLine(clock, ReadModemLines) {}
  ~PipeLine() override { Close(); }

  void Open(const LineSettings& settings) override {
    Close();
    const struct stat st = HandedOverFile(settings);
    Use use;
    use.ownXonXoff = settings.XonXoff();
    AttachHandedOver(settings.descriptor, st, use);
  }

  void Close() override {
    if (open_) Detach();
  }
};

}  // namespace

std::unique_ptr<Line> MakePipeLine(Clock& clock) { return std::make_unique<PipeLine>(clock); }

}  // namespace yulden
