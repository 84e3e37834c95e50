#include "visit/caller_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace yulden {
namespace {

DropInfo Drop(std::string commMethod, std::string commPort, std::int32_t baudRate = 38400) {
  DropInfo drop;
  drop.commMethod = std::move(commMethod);
  drop.commPort = std::move(commPort);
  drop.baudRate = baudRate;
  return drop;
}

// The comm port read once: a descriptor handed over, a serial device by its
// path or its standard port, nothing for a local caller; the text itself
// kept for the messages that name it.
TEST(CallerLine, TheCommPortIsADescriptorADeviceOrNothing) {
  struct Case {
    DropInfo drop;
    bool handedOver;
    int descriptor;
    std::string device;
  } cases[] = {
      {Drop("FOSSIL", "5"), true, 5, ""},
      {Drop("FOSSIL", " 0 "), true, 0, ""},
      {Drop("INTERNAL", "/dev/ttyUSB0"), false, 0, "/dev/ttyUSB0"},
      {Drop("INTERNAL", "  /dev/ttyS1 \r"), false, 0, "/dev/ttyS1"},
      {Drop(" INTERNAL ", "1"), false, 0, "/dev/ttyS0"},
      {Drop("INTERNAL", "4"), false, 0, "/dev/ttyS3"},
      {Drop("INTERNAL", "12"), false, 0, "/dev/ttyS11"},
      // No port: opening it fails, and the run ends as a lost carrier.
      {Drop("INTERNAL", "0"), false, 0, ""},
      // A local caller's comm port is never read.
      {Drop("FOSSIL", "abc", 0), true, 0, ""},
      {Drop("INTERNAL", "abc", 0), false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop.commMethod + " \"" + c.drop.commPort + "\"");
    const LineSettings line = CallerLine(c.drop);
    EXPECT_EQ(line.IsLocal(), c.drop.baudRate == 0);
    EXPECT_EQ(line.lineSpeed, c.drop.baudRate);
    EXPECT_EQ(line.handedOver, c.handedOver);
    EXPECT_EQ(line.descriptor, c.descriptor);
    EXPECT_EQ(line.device, c.device);
    EXPECT_EQ(line.commPort, c.drop.commPort);
    EXPECT_EQ(line.flowControl, 3);
  }
}

TEST(CallerLine, ACommPortThatIsNeitherAPathNorANumberIsAFaultThatNamesIt) {
  for (const DropInfo& drop : {Drop("FOSSIL", "abc"), Drop("FOSSIL", "/dev/ttyS1"),
                               Drop("INTERNAL", "COM1"), Drop("INTERNAL", "-2")}) {
    SCOPED_TRACE(drop.commMethod + " \"" + drop.commPort + "\"");
    try {
      CallerLine(drop);
      ADD_FAILURE() << "no fault";
    } catch (const std::runtime_error& fault) {
      EXPECT_NE(std::string(fault.what()).find("\"" + drop.commPort + "\""), std::string::npos)
          << fault.what();
    }
  }
}

}  // namespace
}  // namespace yulden
