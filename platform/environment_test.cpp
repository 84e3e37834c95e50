/*
 * Checks what the program works out from its surroundings at the start: where it lies, the name of
 * the BBS, and the character set and telnet settings. Most tests are tables run against a
 * FakeEnvironment, so that the variables and files of the machine running them have no say. The
 * SystemEnvironment tests use the real process and file system instead, and put back the current
 * directory and the variable they change.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/fake_environment.h"

namespace yulden {
namespace {

TEST(FindProgramLocation, FromTheStartedNameOnTheFake) {
  // The text in `what` is only printed when a case fails, to tell which one it was.
  struct Case {
    const char* what;
    const char* argv0;
    const char* dir;
    const char* file;
  } cases[] = {
      {"an absolute path", "/home/bbs/lord/yulden", "/home/bbs/lord/", "yulden"},
      {"a path from the current directory", "./yulden", "/home/bbs/lord/", "yulden"},
      {"doubled slashes and dots are tidied", "/home//bbs/./lord/yulden", "/home/bbs/lord/",
       "yulden"},
      {"\"..\" stays, a link may stand before it", "../lord/yulden", "/home/bbs/lord/../lord/",
       "yulden"},
      {"a bare name is found on PATH, in order", "yulden", "/opt/door/", "yulden"},
      {"an empty part of PATH is the current directory", "tool", "/home/bbs/lord/", "tool"},
      {"a name found nowhere falls back to the running program", "nowhere", "/usr/libexec/",
       "yulden-real"},
      {"no name at all falls back too", "", "/usr/libexec/", "yulden-real"},
      {"a path to no program falls back too", "/gone/yulden", "/usr/libexec/", "yulden-real"},
  };
  FakeEnvironment env;
  env.currentDir = "/home/bbs/lord";
  // Searched from left to right: /usr/bin holds no yulden, so /opt/door wins over /bin, which has
  // one too. The empty part between the two colons stands for the current directory, where "tool"
  // is found.
  env.variables["PATH"] = "/usr/bin:/opt/door::/bin";
  // The fake compares paths letter by letter and tidies nothing, so the untidied spellings are
  // listed as well, such as "/home/bbs/lord/./yulden" for "./yulden" joined to the current
  // directory.
  env.executables = {"/home/bbs/lord/yulden",
                     "/home/bbs/lord/./yulden",
                     "/home//bbs/./lord/yulden",
                     "/home/bbs/lord/../lord/yulden",
                     "/opt/door/yulden",
                     "/bin/yulden",
                     "./tool",
                     "/home/bbs/lord/./tool"};
  // The last three cases end here, with this path split after its last slash into the directory
  // and the file name.
  env.runningProgram = "/usr/libexec/yulden-real";
  for (const Case& c : cases) {
    ProgramLocation found = FindProgramLocation(env, c.argv0);
    EXPECT_EQ(found.dir, c.dir) << c.what;
    EXPECT_EQ(found.file, c.file) << c.what;
  }
  // With the running program unknown as well, the current directory and the name "yulden" are the
  // last resort. A null argv0 is allowed and ends the same way.
  env.runningProgram = "";
  EXPECT_EQ(FindProgramLocation(env, "nowhere").dir, "/home/bbs/lord/");
  EXPECT_EQ(FindProgramLocation(env, nullptr).file, "yulden");
}

TEST(BbsName, TheVariableOrElseTheHostName) {
  FakeEnvironment env;
  env.hostName = "node-a";
  EXPECT_EQ(BbsName(env), "node-a");
  // A variable that is set but empty must not blank the name; it counts as unset.
  env.variables["YULDEN_BBS_NAME"] = "";
  EXPECT_EQ(BbsName(env), "node-a");
  env.variables["YULDEN_BBS_NAME"] = "The Red Dragon BBS";
  EXPECT_EQ(BbsName(env), "The Red Dragon BBS");
}

TEST(LocalScreenIsUtf8, TheFirstSetOfLcAllLcCtypeAndLangNamesTheCharacterSet) {
  // A null pointer leaves the variable unset, while "" sets it to nothing; both must pass the
  // choice on to the next variable. The first one with a value decides alone: LC_ALL "C" means no
  // UTF-8 even where the other two name it. "UTF_8" with an underscore is no match.
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},
      {nullptr, nullptr, "C.Utf-8", true},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "C", false},
      {nullptr, "en_GB.UTF8", "C", true},
      {nullptr, "POSIX", "en_US.UTF-8", false},
      {"C", "en_US.UTF-8", "en_US.UTF-8", false},
      {"xx_YY.uTf8", nullptr, "C", true},
      {"", "", "en_US.UTF-8", true},  // set but empty counts as unset
      {"", "C", "en_US.UTF-8", false},
      {nullptr, nullptr, "UTF8", true},
      {nullptr, nullptr, "en_US.UTF_8", false},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so that a variable set by one cannot linger into the next.
    FakeEnvironment env;
    if (c.lcAll) env.variables["LC_ALL"] = c.lcAll;
    if (c.lcCtype) env.variables["LC_CTYPE"] = c.lcCtype;
    if (c.lang) env.variables["LANG"] = c.lang;
    EXPECT_EQ(LocalScreenIsUtf8(env), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(SystemEnvironment, TakesTheStartedPathNotTheLinkTarget) {
  namespace fs = std::filesystem;
  // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
  // X's.
  char pattern[] = "/tmp/yulden-pd-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "lord");
  { std::ofstream(dir / "real" / "yulden") << "#!/bin/sh\n"; }
  // A new file has no execute permission, and without it the program would not be found under its
  // path.
  fs::permissions(dir / "real" / "yulden", fs::perms::owner_all);
  // Link and target share the file name, so only the directory tells which of the two was
  // reported.
  fs::create_symlink(dir / "real" / "yulden", dir / "lord" / "yulden");
  Environment& env = SystemEnvironment();

  ProgramLocation viaLink = FindProgramLocation(env, (dir / "lord" / "yulden").c_str());
  EXPECT_EQ(viaLink.dir, (dir / "lord").string() + "/");
  EXPECT_EQ(viaLink.file, "yulden");

  fs::path old = fs::current_path();
  fs::current_path(dir / "lord");
  ProgramLocation relative = FindProgramLocation(env, "./yulden");
  // Put back before the checks and before the directory is removed, so that later tests do not run
  // in a directory that is gone.
  fs::current_path(old);
  // Compared in canonical form, since the system reports the current directory with its links
  // resolved, which matters where /tmp is itself a link.
  EXPECT_EQ(relative.dir, fs::canonical(dir / "lord").string() + "/");

  // A name that cannot be found falls back to the running executable.
  ProgramLocation fallback = FindProgramLocation(env, "no-such-program-here");
  // Here the running program is this test's own executable, whose place is not known beforehand
  // and so is asked of the system in the same way.
  EXPECT_EQ(fallback.dir, fs::canonical("/proc/self/exe").parent_path().string() + "/");
  EXPECT_EQ(fallback.file, fs::canonical("/proc/self/exe").filename().string());
  fs::remove_all(dir);
}

TEST(SystemEnvironment, ReadsVariablesAndTheHostName) {
  Environment& env = SystemEnvironment();
  ::setenv("YULDEN_TEST_VARIABLE", "a value", 1);
  EXPECT_EQ(env.Variable("YULDEN_TEST_VARIABLE"), "a value");
  ::unsetenv("YULDEN_TEST_VARIABLE");
  // Unset gives no value at all, which callers can tell from an empty one.
  EXPECT_EQ(env.Variable("YULDEN_TEST_VARIABLE"), std::nullopt);
  // The name differs from machine to machine, so only its presence can be checked.
  EXPECT_FALSE(env.HostName().empty());
  EXPECT_EQ(env.CurrentDir(), std::filesystem::current_path().string());
}

TEST(CallerCharsetFrom, YuldenCharsetNamesItAndAnythingElseIsCodePage437) {
  // Letter case does not matter but spaces do: " utf-8" is not trimmed, and so counts as unknown.
  // An unknown value is kept just as it was written, while an unset or empty one leaves `unknown`
  // empty, so that there is nothing to log.
  struct Case {
    const char* value;  // nullptr: unset
    CallerCharset charset;
    const char* unknown;
  } cases[] = {
      {nullptr, CallerCharset::kCp437, ""},        {"", CallerCharset::kCp437, ""},
      {"cp437", CallerCharset::kCp437, ""},        {"CP437", CallerCharset::kCp437, ""},
      {"utf-8", CallerCharset::kUtf8, ""},         {"UTF-8", CallerCharset::kUtf8, ""},
      {"utf8", CallerCharset::kUtf8, ""},          {"auto", CallerCharset::kAuto, ""},
      {"Auto", CallerCharset::kAuto, ""},          {"latin1", CallerCharset::kCp437, "latin1"},
      {" utf-8", CallerCharset::kCp437, " utf-8"}, {"utf-16", CallerCharset::kCp437, "utf-16"},
  };
  for (const Case& c : cases) {
    FakeEnvironment env;
    if (c.value != nullptr) env.variables["YULDEN_CHARSET"] = c.value;
    const CallerCharsetSetting setting = CallerCharsetFrom(env);
    EXPECT_EQ(setting.charset, c.charset) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(setting.unknown, c.unknown) << (c.value ? c.value : "(unset)");
  }
}

TEST(TelnetSettingFrom, OnlyNegotiateMakesTheDoorNegotiate) {
  // A plausible "yes" does not turn negotiation on, and neither does the right word with a space
  // before it; both are kept in `unknown`.
  struct Case {
    const char* value;  // nullptr: unset
    bool doorNegotiates;
    const char* unknown;
  } cases[] = {
      {nullptr, false, ""},
      {"", false, ""},
      {"negotiate", true, ""},
      {"NEGOTIATE", true, ""},
      {"Negotiate", true, ""},
      {"yes", false, "yes"},
      {" negotiate", false, " negotiate"},
  };
  for (const Case& c : cases) {
    FakeEnvironment env;
    if (c.value != nullptr) env.variables["YULDEN_TELNET"] = c.value;
    const TelnetSetting setting = TelnetSettingFrom(env);
    EXPECT_EQ(setting.doorNegotiates, c.doorNegotiates) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(setting.unknown, c.unknown) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace yulden
