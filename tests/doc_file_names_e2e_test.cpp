// The names that the man page's FILES and the README's "Where each file is"
// give are the names the program makes: a fresh INSTALL (the registry made
// too) and a first visit in an empty LORD directory, and every file they
// leave is named there in exactly its spelling, and in no other.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/whole_file.h"

namespace yulden::e2e {
namespace {

std::string SourceFile(const std::string& name) {
  return ReadWholeFile(std::string(YULDEN_SOURCE_DIR) + "/" + name);
}

// The text of the man page's FILES section with its font macros taken out:
// ".BI MAIL n .DAT" reads "MAILn.DAT", as a reader sees it.
std::string ManFiles() {
  std::istringstream page(SourceFile("man/yulden.1"));
  std::string line, text;
  bool inFiles = false;
  while (std::getline(page, line)) {
    if (line.rfind(".SH", 0) == 0) inFiles = line == ".SH FILES";
    if (!inFiles) continue;
    std::smatch macro;
    if (std::regex_match(line, macro, std::regex(R"(\.(B|I|BI|IB|BR|RB|IR|RI) (.*))"))) {
      std::string joined;
      std::istringstream args(macro[2].str());
      std::string arg;
      while (args >> std::ws && !args.eof()) {
        if (args.peek() == '"') {
          args.get();
          std::getline(args, arg, '"');
        } else {
          args >> arg;
        }
        joined += arg;
      }
      line = joined;
    }
    text += std::regex_replace(line, std::regex(R"(\\f[BIRP]|\\-)"), "") + "\n";
  }
  return text;
}

// The README's "Where each file is".
std::string ReadmeFiles() {
  const std::string readme = SourceFile("README.md");
  const std::size_t from = readme.find("### Where each file is");
  const std::size_t to = readme.find("\n### ", from + 1);
  return from == std::string::npos ? "" : readme.substr(from, to - from);
}

// Checks that `text` names `name` and never spells it otherwise (unless as
// another of the names, `spellings`).
void ExpectNamedExactly(const std::string& text, const std::string& name,
                        const std::set<std::string>& spellings, const char* where) {
  int exact = 0;
  const std::regex word(R"([A-Za-z0-9_.<>]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator();
       ++it) {
    std::string token = it->str();
    while (!token.empty() && token.back() == '.') token.pop_back();
    if (token == name) {
      ++exact;
    } else if (!spellings.contains(token)) {
      EXPECT_NE(UpperAscii(token), UpperAscii(name))
          << where << " spells " << name << " as " << token;
    }
  }
  EXPECT_GT(exact, 0) << where << " does not name " << name;
}

TEST(DocFileNamesTest, TheDocsNameEachFileAsTheProgramMakesIt) {
  LordDir dir;
  dir.WritePlayers({"Ann", "Bob"});
  DropFile drop;
  drop.playerNumber = 1;
  drop.playerName = "Bob";
  RunOptions visitOptions = CallsIn(dir, 1, drop);
  const std::set<std::string> before = {"PLAYER.DAT", "INFO.1", "yulden"};

  {
    RunOptions options;
    options.args = {"INSTALL"};
    options.line = RunOptions::Line::kNone;
    options.keyboard = RunOptions::Keyboard::kPipe;
    ProgramRun install(dir, options);
    install.SendLocalKeys("Y");  // a registry may be made
    install.CloseKeyboard();
    ASSERT_EQ(install.Wait(), 0) << install.Describe();
  }
  {
    visitOptions.programInPlace = true;
    ProgramRun visit(dir, visitOptions);
    FirstVisitCaller caller(visit);
    ASSERT_TRUE(caller.ToWakeUpMenu()) << visit.Describe();
    ASSERT_TRUE(caller.ExamineStocking().has_value()) << visit.Describe();
    ASSERT_TRUE(caller.OpenPresent('1')) << visit.Describe();
    ASSERT_TRUE(caller.ToClosingMore()) << visit.Describe();
    ASSERT_TRUE(caller.ToFarewell()) << visit.Describe();
    ASSERT_EQ(visit.Wait(), 0) << visit.Describe();
  }

  // What the two runs made (YULDEN.DTJ, the runs' file, counts too).
  std::set<std::string> made = dir.FileNames();
  made.insert(kRunsFile);
  ASSERT_TRUE(dir.Exists(kRunsFile));
  for (const std::string& name : before) made.erase(name);
  EXPECT_EQ(made, (std::set<std::string>{"3rdparty.dat", "LogNow.TXT", "MAIL1.DAT", "Mail0.DAT",
                                         "YULDEN.DTE", "YULDEN.DTJ"}));

  const std::string man = ManFiles();
  const std::string readme = ReadmeFiles();
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(readme.empty());
  // A player's number stands as n in the man page, <n> in the README.
  std::set<std::string> manNames, readmeNames;
  for (const std::string& name : made) {
    const std::regex number("([A-Za-z])[0-9]+\\.");
    manNames.insert(std::regex_replace(name, number, "$1n."));
    readmeNames.insert(std::regex_replace(name, number, "$1<n>."));
  }
  for (const std::string& name : manNames) ExpectNamedExactly(man, name, manNames, "the man page");
  for (const std::string& name : readmeNames)
    ExpectNamedExactly(readme, name, readmeNames, "the README");
}

}  // namespace
}  // namespace yulden::e2e
