// How a save of wallets.json meets the file system: through symbolic links, with the
// temporary files of killed saves, with a record another run saved meanwhile, and with the
// lock held by someone else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/interrupt.h"
#include "settings/wallet_store.h"
#include "support/expected_text.h"
#include "support/files.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::read_file;
using testing::TempDir;

// Already in the layout a save writes (two-space indent, no final newline), so a test can parse
// it, save it and compare the file byte for byte.
const std::string kSaved = "[\n  {\n    \"address\": \"0x2\"\n  }\n]";

// A directory iterator gives names in no fixed order, so they are sorted before being compared
// with a literal list. Names with a leading dot are listed too, which is how a leftover hidden
// temporary would show.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The unnamed stream is destroyed at the end of its statement, so the content is flushed and
// closed before the chmod. The chmod sets the exact mode whatever the umask is and whatever mode
// an existing file had.
void write(const std::string& path, const std::string& content, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), mode);
}

class WalletSaveTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(in("store")); }

  // `name` inside the test's folder, which holds the store.
  std::string in(const std::string& name) const { return dir_.path() + "/" + name; }

  // Keeps the printed text in output_ for the caller's checks. If save_wallets throws, the capture
  // is still running and the caller has to end it, as the lock test below does.
  bool save(const Json& wallets) {
    ::testing::internal::CaptureStdout();
    const bool saved = save_wallets(in("wallets.json"), wallets);
    output_ = ::testing::internal::GetCapturedStdout();
    return saved;
  }

  TempDir dir_;
  std::string output_;
};

TEST_F(WalletSaveTest, ALinkedStoreIsWrittenWhereTheLinkPoints) {
  const std::string target = dir_.path() + "/store/keys.json";
  struct TestCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
    bool target_exists;
  } cases[] = {
      {"relative", {{"wallets.json", "store/keys.json"}}, true},
      {"absolute", {{"wallets.json", target}}, true},
      {"a chain of two", {{"wallets.json", "store/hop"}, {"store/hop", "keys.json"}}, true},
      {"dangling", {{"wallets.json", "store/keys.json"}}, false},
  };
  for (const auto& c : cases) {
    // fs::remove deletes a link itself, not what it points to, and a missing name is no error.
    // Without this the next create_symlink would throw on a name left by the previous case.
    for (const char* name : {"wallets.json", "store/hop", "store/keys.json"}) fs::remove(in(name));
    // The target starts as 0644, so the 0600 expected below shows that the save set the mode and
    // did not keep the old one.
    if (c.target_exists) write(target, "[]", 0644);
    // The target comes first, then the link. A relative target is resolved from the link's own
    // folder: store/hop holding keys.json leads to store/keys.json, not to keys.json beside
    // wallets.json.
    for (const auto& [link, points_to] : c.links) fs::create_symlink(points_to, in(link));
    ASSERT_TRUE(save(Json::parse(kSaved))) << c.name << ": " << output_;
    EXPECT_EQ(output_, testing::success("已保存到 wallets.json")) << c.name;
    // A rename onto the given path would have replaced the link with a regular file.
    EXPECT_TRUE(fs::is_symlink(in("wallets.json"))) << c.name;
    EXPECT_EQ(read_file(target), kSaved) << c.name;
    EXPECT_EQ(mode_of(target), 0600u) << c.name;
    // Nothing left beside either the link or the target.
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"store", "wallets.json"})) << c.name;
    // The chain leaves hop and keys.json in the store, so two names; the other cases leave
    // keys.json alone, which in the dangling case the save itself creates.
    const std::size_t expected_in_store = c.links.size() == 2 ? 2 : 1;
    EXPECT_EQ(names_in(in("store")).size(), expected_in_store) << c.name;
  }
}

TEST_F(WalletSaveTest, ALoopOfLinksFailsTheSave) {
  fs::create_symlink("b", in("wallets.json"));
  fs::create_symlink("wallets.json", in("b"));
  EXPECT_FALSE(save(Json::array()));
  // rfind with position 0 is a starts-with test; the reason after the prefix is left open.
  EXPECT_EQ(output_.rfind("\x1b[31m[✗] 保存钱包失败: ", 0), 0u) << output_;
  EXPECT_TRUE(fs::is_symlink(in("wallets.json")));
}

// A name is removed when it is a dot, the store's name, ".tarnwick-tmp-" and exactly six letters
// or digits, on a regular file of mode 0600. Each kept case breaks one of these: Ab3xZ9x has seven
// characters, Ab-xZ9 has a dash, K7m2Pq has mode 0644.
TEST_F(WalletSaveTest, OnlyThisProgramsStaleTemporariesAreRemoved) {
  write(in("wallets.json"), "[]");
  struct TestCase {
    std::string name;
    mode_t mode;
    bool removed;
  } cases[] = {
      {".wallets.json.tarnwick-tmp-Ab3xZ9", 0600, true},  // a save killed after the name was given
      {".wallets.json.tarnwick-tmp-QWERTY", 0600, true},
      // The operator's own copies, whatever six characters they chose.
      {".wallets.json.backup", 0600, false},
      {".wallets.json.BACKUP", 0600, false},
      {".wallets.json.202412", 0600, false},
      {".wallets.json.Old001", 0600, false},
      {".wallets.json.Ab3xZ9", 0600, false},
      {".wallets.json.tarnwick-tmp-Ab3xZ9x", 0600, false},
      {".wallets.json.tarnwick-tmp-Ab-xZ9", 0600, false},
      {".wallets.json.tarnwick-tmp-K7m2Pq", 0644, false},  // this program never leaves another mode
      {"wallets.json.tarnwick-tmp-Ab3xZ9", 0600, false},
      {".other.json.tarnwick-tmp-Ab3xZ9", 0600, false},
  };
  for (const auto& c : cases) write(in(c.name), "[{\"privateKey\": \"...\"}]", c.mode);
  // The name fits the pattern, and what it points to is a regular 0600 file, so a check that
  // followed the link would take it for a stale temporary.
  fs::create_symlink("wallets.json", in(".wallets.json.tarnwick-tmp-L1nk00"));
  ASSERT_TRUE(save(Json::array())) << output_;
  for (const auto& c : cases) EXPECT_EQ(fs::exists(in(c.name)), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(in(".wallets.json.tarnwick-tmp-L1nk00")));
}

TEST_F(WalletSaveTest, BothWaysOfMakingTheTemporaryFileGiveTheSameResult) {
  // Both ways start from the same 0644 file with other content, so neither can pass on what the
  // other left.
  for (bool unnamed : {true, false}) {
    write(in("wallets.json"), "[1]", 0644);
    platform::replace_file_atomically(in("wallets.json"), kSaved, 0600, unnamed);
    EXPECT_EQ(read_file(in("wallets.json")), kSaved) << unnamed;
    EXPECT_EQ(mode_of(in("wallets.json")), 0600u) << unnamed;
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"store", "wallets.json"})) << unnamed;
  }
}

TEST_F(WalletSaveTest, AppendingKeepsWhatAnotherRunSavedMeanwhile) {
  const Json mine = Json::parse(R"([{"address": "0xmine", "privateKey": "aa", "mnemonic": null}])");
  struct TestCase {
    const char* name;
    const char* now;  // what the file holds at the save; nullptr: no file
    Json records;
    bool saved;
    // The exact bytes afterwards. In the two failing cases they equal `now`, compact spacing
    // included, so the file was not even reformatted. An object is accepted while there is nothing
    // to append, and refused once there is a record.
    std::string after;
  } cases[] = {
      {"another run's record first", R"([{"address":"0xother"}])", mine, true,
       "[\n  {\n    \"address\": \"0xother\"\n  },\n  {\n    \"address\": \"0xmine\",\n"
       "    \"privateKey\": \"aa\",\n    \"mnemonic\": null\n  }\n]"},
      {"no file", nullptr, mine, true, Json(mine).dump(2)},
      {"nothing new, an object", R"({"a": 1})", Json::array(), true, "{\n  \"a\": 1\n}"},
      {"nothing new, no file", nullptr, Json::array(), true, "[]"},
      {"an object now", R"({"a": 1})", mine, false, R"({"a": 1})"},
      {"unreadable now", "[{\"privateKey\": \"cut", mine, false, "[{\"privateKey\": \"cut"},
  };
  for (const auto& c : cases) {
    fs::remove(in("wallets.json"));
    if (c.now) write(in("wallets.json"), c.now);
    ::testing::internal::CaptureStdout();
    const bool saved = append_wallets(in("wallets.json"), c.records);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(saved, c.saved) << c.name << ": " << out;
    EXPECT_EQ(read_file(in("wallets.json")), c.after) << c.name;
    // Success is checked by its colour alone; a failure must open with the full warning not to use
    // the addresses shown.
    const std::string line_start =
        c.saved ? "\x1b[32m" : "\x1b[31m[✗] 钱包未保存，以上地址不可使用，请勿转入资金: ";
    EXPECT_EQ(out.rfind(line_start, 0), 0u) << c.name << ": " << out;
  }
}

TEST_F(WalletSaveTest, AHeldLockMakesTheSaveWaitAndCtrlCEndsTheWait) {
  write(in("wallets.json"), kSaved);
  // flock locks belong to an open file description, so this one competes with the store's.
  const int holder = ::open(dir_.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_THROW(platform::FileLock(dir_.path(), 100), std::runtime_error);
  ASSERT_FALSE(platform::install_interrupt_handler());
  // Raised before the save starts, so the wait finds the interrupt already pending and no second
  // thread is needed.
  platform::raise_interrupt();
  // The exception leaves save() in the middle of its capture. The next statement ends that
  // capture, since GoogleTest allows one stdout capture at a time and the later save starts
  // another.
  EXPECT_THROW(save(Json::array()), platform::Interrupted);
  ::testing::internal::GetCapturedStdout();
  // Cleared so that the pending interrupt does not end the second save too.
  platform::clear_interrupt();
  EXPECT_EQ(read_file(in("wallets.json")), kSaved);
  ::close(holder);
  // Closing the holder's descriptor released its lock. This save going through also shows that the
  // interrupted one left no lock behind.
  EXPECT_TRUE(save(Json::array())) << output_;
  EXPECT_EQ(read_file(in("wallets.json")), "[]");
}

}  // namespace
}  // namespace tarnwick
