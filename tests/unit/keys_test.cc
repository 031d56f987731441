#include "settings/keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "settings/config.h"
#include "settings/keystore_folder.h"
#include "settings/run_files.h"
#include "support/expected_text.h"
#include "support/files.h"

namespace tarnwick {
namespace {

using Lines = std::vector<std::string>;

std::string joined(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += "[" + line + "]";
  return text;
}

TEST(ReadLinesStripped, KeepsTrimmedNonBlankLinesInOrder) {
  struct TestCase {
    const char* name;
    std::string content;
    Lines expected;
  } cases[] = {
      {"mixed line ends", "k1\n\n  k2  \r\n\t\r k3\xE3\x80\x80\xC2\xA0\rk4", {"k1", "k2", "k3", "k4"}},
      {"only blank lines", "\n \r\n\xE3\x80\x80\n\r\r\t", {}},
      {"empty file", "", {}},
      {"CR LF is one line end", "a\r\n\r\nb\r\n", {"a", "b"}},
      {"inner white space kept", " a b \n", {"a b"}},
      {"byte-order mark is not white space",
       "\xEF\xBB\xBF"
       "k1\nk2\n",
       {"\xEF\xBB\xBF"
        "k1",
        "k2"}},
      {"repeats kept", "a\na\n", {"a", "a"}},
      {"other Unicode spaces", "\xE2\x80\x83x\xE2\x80\xAF\n", {"x"}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const std::string path = dir.write("lines.txt", c.content);
    ::testing::internal::CaptureStdout();
    const Lines lines = read_lines_stripped({"lines.txt", path});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(joined(lines), joined(c.expected)) << c.name;
  }
}

TEST(ReadLinesStripped, MissingIsSilentUnreadableWarnsWithThePathAsWritten) {
  testing::TempDir dir;
  dir.write("folder/inside", "");
  dir.write("bad.txt", "good-line\n\xC3\x28\n");
  const RunFiles files(dir.path());
  struct TestCase {
    std::string path;  // as the settings write it, relative to the run's folder
    bool warns;
  } cases[] = {
      {"absent.txt", false},
      {"folder", true},
      {"./bad.txt", true},
      {dir.path() + "/bad.txt", true},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    const Lines lines = read_lines_stripped(files.named(c.path));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(lines.empty()) << c.path;  // nothing read before the failure comes back
    if (!c.warns) {
      EXPECT_EQ(out, "") << c.path;
      continue;
    }
    const std::string head = "\x1b[33m[⚠] 读取 " + c.path + " 失败: ";
    EXPECT_EQ(out.rfind(head, 0), 0u) << out;
    EXPECT_GT(out.size(), head.size() + std::string("\x1b[0m\n").size()) << "a reason follows: " << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
  }
}

class LoadPrivateKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_env();
    source.accounts_file = NamedPath{"accounts.txt", dir.path() + "/accounts.txt"};
  }
  void TearDown() override { clear_env(); }
  static void clear_env() {
    for (int n = 1; n <= 5; ++n) unsetenv(("PRIVATE_KEY_" + std::to_string(n)).c_str());
  }
  testing::TempDir dir;
  KeySource source;
  KeyVault vault;
};

TEST_F(LoadPrivateKeys, FileFirstElseTheEnvironmentUpToTheFirstUnsetOrEmpty) {
  struct TestCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no accounts file at all
    std::map<int, std::string> env;
    Lines expected;
    bool warns;
  } cases[] = {
      {"file keys, blank lines around", "\n  key1 \n\n\tkey2\n\n", {{1, "env1"}}, {"key1", "key2"}, false},
      {"one file key hides the environment", "only", {{1, "env1"}, {2, "env2"}}, {"only"}, false},
      {"blank-only file falls back", " \n\r\n", {{1, "env1"}}, {"env1"}, false},
      {"no file, gap stops the scan", std::nullopt, {{1, " env1 "}, {3, "env3"}}, {"env1"}, false},
      {"empty first value reads nothing", std::nullopt, {{1, ""}, {2, "env2"}}, {}, false},
      {"spaces-only value goes on, empty key", std::nullopt, {{1, "   "}, {2, "env2"}}, {"", "env2"}, false},
      {"nothing anywhere", std::nullopt, {}, {}, false},
      {"invalid UTF-8 warns and falls back", "key1\n\xFF\n", {{1, "env1"}}, {"env1"}, true},
  };
  for (const auto& c : cases) {
    clear_env();
    std::remove((dir.path() + "/accounts.txt").c_str());
    if (c.file) dir.write("accounts.txt", *c.file);
    for (const auto& [n, value] : c.env)
      setenv(("PRIVATE_KEY_" + std::to_string(n)).c_str(), value.c_str(), 1);
    ::testing::internal::CaptureStdout();
    Lines keys;
    for (const PrivateKey& key : load_private_keys(source, vault)) keys.push_back(key.text());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(joined(keys), joined(c.expected)) << c.name;
    EXPECT_EQ(out.empty(), !c.warns) << c.name << ": " << out;
  }
}

TEST_F(LoadPrivateKeys, EachKeyKnowsWhereItWasRead) {
  struct TestCase {
    const char* name;
    std::string accounts_setting;  // files.accounts as the operator wrote it
    std::optional<std::string> file;
    std::vector<std::string> sources;
  } cases[] = {
      {"lines counted with blank ones and every kind of line end",
       "accounts.txt",
       "\n k1\r\n\r\rk2\n\n k3",
       {"accounts.txt 第 2 行", "accounts.txt 第 5 行", "accounts.txt 第 7 行"}},
      {"the path as written", "./keys/../accounts.txt", "k1\n", {"./keys/../accounts.txt 第 1 行"}},
      {"variables by name", "accounts.txt", std::nullopt, {"PRIVATE_KEY_1", "PRIVATE_KEY_2"}},
  };
  // The relative paths are meant from the run's folder, and shown as written.
  const RunFiles files(dir.path());
  for (const auto& c : cases) {
    clear_env();
    std::remove((dir.path() + "/accounts.txt").c_str());
    dir.write("keys/.keep", "");
    if (c.file) dir.write("accounts.txt", *c.file);
    setenv("PRIVATE_KEY_1", "e1", 1);
    setenv("PRIVATE_KEY_2", "e2", 1);
    source.accounts_file = files.named(c.accounts_setting);
    std::vector<std::string> sources;
    for (const PrivateKey& key : load_private_keys(source, vault)) sources.push_back(key.source);
    EXPECT_EQ(sources, c.sources) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick
