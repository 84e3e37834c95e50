/*
 * Checks the three ways to a program location, a path through a symbolic link, a relative path and
 * a name found nowhere, in a temporary directory tree.
 */
#include "visit/program_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace yulden {
namespace {

TEST(FindProgramLocation, TakesTheStartedPathNotTheLinkTarget) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/yulden-pd-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "lord");
  { std::ofstream(dir / "real" / "yulden") << "#!/bin/sh\n"; }
  // Without execute permission the started path would be rejected and the running test program
  // reported instead.
  fs::permissions(dir / "real" / "yulden", fs::perms::owner_all);
  fs::create_symlink(dir / "real" / "yulden", dir / "lord" / "yulden");

  ProgramLocation viaLink = FindProgramLocation((dir / "lord" / "yulden").c_str());
  EXPECT_EQ(viaLink.dir, (dir / "lord").string() + "/");
  EXPECT_EQ(viaLink.file, "yulden");

  // The current directory belongs to the whole process, so it is put back before the checks.
  fs::path old = fs::current_path();
  fs::current_path(dir / "lord");
  ProgramLocation relative = FindProgramLocation("./yulden");
  fs::current_path(old);
  // getcwd returns a path free of symbolic links, hence the canonical form.
  EXPECT_EQ(relative.dir, fs::canonical(dir / "lord").string() + "/");

  // A name that cannot be found falls back to the running executable.
  ProgramLocation fallback = FindProgramLocation("no-such-program-here");
  EXPECT_EQ(fallback.dir.back(), '/');
  EXPECT_FALSE(fallback.file.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace yulden
