#include "platform/shared_console.h"

#include <optional>

#include "platform/file_identity.h"

namespace yulden {

void LeaveSharedConsole(LocalTerminal& console, const LineSettings& settings) {
  // Only a line handed over on a descriptor can be the console's.
  if (!settings.handedOver || settings.IsLocal()) return;
  const int input = settings.descriptor;
  const int output = HandedOverOutputFd(input);
  const std::optional<FileIdentity> lineIn = IdentityOf(input);
  console.LeaveToCaller(lineIn, output == input ? lineIn : IdentityOf(output));
}

}  // namespace yulden
