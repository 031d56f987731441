// wallets.json on a real file system: what loads, what saves, and that a failed save loses
// nothing.
#include "settings/wallet_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "support/expected_text.h"
#include "support/files.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::read_file;
using testing::TempDir;
using testing::TmpfsMount;

constexpr const char* kKey = "59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d";
// One record in exactly the layout a save writes, so the same string serves as input, as the
// expected file and, through its first element, as a sample record.
const std::string kRecordText =
    std::string("[\n  {\n    \"address\": \"0x70997970C51812dc3A010C7d01b50e0d17dc79C8\",\n") +
    "    \"privateKey\": \"" + kKey + "\",\n    \"mnemonic\": null\n  }\n]";

// Every name in the folder: a save must leave no temporary file behind.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test has a fresh folder, which holds the store it names.
class WalletStoreTest : public ::testing::Test {
 protected:
  // Destroys the mount while dir_, the folder it covers, still exists.
  void TearDown() override { tmpfs_.reset(); }

  // Mounts a tmpfs over the folder; false, with the reason, where this process may not mount
  // (outside a privileged container).
  bool mount_tmpfs(const std::string& options, std::string& why) {
    // The object stays in the optional even when mounting failed, so the reason can be read from
    // it.
    tmpfs_.emplace(dir_.path(), options);
    why = tmpfs_->why();
    return tmpfs_->mounted();
  }

  // Needs an earlier mount_tmpfs call, because it dereferences the optional without a check.
  bool remount_read_only(std::string& why) {
    const bool ok = tmpfs_->remount_read_only();
    why = tmpfs_->why();
    return ok;
  }

  // The order of these members matters: store_ is built from dir_, so dir_ must come first, and
  // destruction runs in reverse, so the mount goes before the folder.
  TempDir dir_;
  const std::string store_ = dir_.path() + "/wallets.json";
  std::optional<TmpfsMount> tmpfs_;
};

TEST_F(WalletStoreTest, AbsentFileIsAnEmptyArrayWithoutAWord) {
  ::testing::internal::CaptureStdout();
  LoadedWallets loaded = load_wallets(store_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // A missing file and an unreadable one give the same empty array; the flag checked next is what
  // tells a caller which of them it was.
  EXPECT_EQ(loaded.document, Json::array());
  EXPECT_FALSE(loaded.unreadable);
}

TEST_F(WalletStoreTest, ValidDocumentsComeBackUnchanged) {
  struct TestCase {
    const char* name;
    std::string content;
  } cases[] = {
      {"records", kRecordText},
      {"an object, not an array", "{\"wallets\": [1, 2]}"},
      {"compact, extra members, Chinese",
       "[{\"privateKey\":\"ab\",\"名字\":\"钱包一\",\"address\":\"0x1\"}]"},
  };
  for (const auto& c : cases) {
    std::ofstream(store_, std::ios::binary) << c.content;
    ::testing::internal::CaptureStdout();
    LoadedWallets loaded = load_wallets(store_);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_FALSE(loaded.unreadable) << c.name;
    // Both sides are dumped compactly, so spacing in the file does not count, while a changed or
    // reordered member would still show.
    EXPECT_EQ(loaded.document.dump(), Json::parse(c.content).dump()) << c.name;
  }
}

TEST_F(WalletStoreTest, UnreadableFilesGiveTheErrorLineAndAnEmptyArray) {
  struct TestCase {
    const char* name;
    std::string content;
    // A fragment the reason must contain; the rest of its wording is left open.
    std::string reason_part;
  } cases[] = {
      {"empty", "", "JSON 解析失败"},
      {"byte-order mark", "\xEF\xBB\xBF[]", "BOM"},
      {"invalid UTF-8", "[\"\xC3\x28\"]", "UTF-8"},
      {"not JSON", "wallets: none", "JSON 解析失败"},
      {"cut off inside a key", std::string("[{\"privateKey\": \"") + kKey, "JSON 解析失败"},
      {"a folder", "", "wallets.json"},
  };
  for (const auto& c : cases) {
    // Clears a file or a folder alike and accepts a missing path, so the cases may stand in any
    // order.
    fs::remove_all(store_);
    // The name is a char pointer; without the std::string this would compare addresses, not text.
    if (std::string(c.name) == "a folder")
      fs::create_directory(store_);
    else
      std::ofstream(store_, std::ios::binary) << c.content;
    ::testing::internal::CaptureStdout();
    LoadedWallets loaded = load_wallets(store_);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The line is exactly the prefix and the reason, so what is checked on one holds for the
    // other.
    EXPECT_EQ(out, testing::error("加载钱包失败: " + loaded.reason)) << c.name;
    EXPECT_NE(loaded.reason.find(c.reason_part), std::string::npos) << c.name << ": " << loaded.reason;
    // A JSON parser's message may quote the text it read last, which in the cut-off case is the
    // private key. Even its first sixteen digits must not be printed.
    EXPECT_EQ(out.find(std::string(kKey).substr(0, 16)), std::string::npos) << c.name << ": " << out;
    EXPECT_TRUE(loaded.unreadable) << c.name;
    EXPECT_EQ(loaded.document, Json::array()) << c.name;
  }
}

TEST_F(WalletStoreTest, SaveWritesTheLayoutWithModeSixHundredAndNoLeftovers) {
  // A loose umask must not widen the file holding the keys.
  const mode_t old_umask = umask(0);
  std::ofstream(store_, std::ios::binary) << "[1]";
  // Gives the old file a definite wrong mode; with the umask at 0 it would otherwise have been
  // created as 0666.
  chmod(store_.c_str(), 0644);
  ::testing::internal::CaptureStdout();
  const bool saved = save_wallets(store_, Json::parse(kRecordText));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The umask belongs to the whole process, so it is put back before anything is checked.
  umask(old_umask);
  EXPECT_TRUE(saved);
  EXPECT_EQ(out, testing::success("已保存到 wallets.json"));
  EXPECT_EQ(read_file(store_), kRecordText);
  EXPECT_EQ(mode_of(store_), 0600u);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"wallets.json"});
}

TEST_F(WalletStoreTest, LoadThenSaveGivesTheSameBytes) {
  // The doubled backslash puts a JSON \n escape into the file, not a line break. The text also
  // fixes that Chinese stays unescaped, that members keep their order and that an empty object
  // stays {}.
  const std::string text =
      "[\n  {\n    \"address\": \"0x2\",\n    \"备注\": \"旧钱包\\n第二行\",\n"
      "    \"privateKey\": \"cd\",\n    \"mnemonic\": null,\n    \"extra\": {}\n  }\n]";
  std::ofstream(store_, std::ios::binary) << text;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(save_wallets(store_, load_wallets(store_).document));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_file(store_), text);
}

TEST_F(WalletStoreTest, SaveOntoAFolderFailsAndLeavesItAlone) {
  // The inner folder makes the store path non-empty, so its survival shows that nothing under the
  // path was cleared to make room.
  fs::create_directories(store_ + "/inner");
  ::testing::internal::CaptureStdout();
  const bool saved = save_wallets(store_, Json::array());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(saved);
  EXPECT_EQ(out.rfind("\x1b[31m[✗] 保存钱包失败: ", 0), 0u) << out;
  EXPECT_TRUE(fs::is_directory(store_ + "/inner"));
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"wallets.json"});
}

TEST_F(WalletStoreTest, SaveInAReadOnlyFolderFailsAndKeepsTheOldFile) {
  std::string why;
  if (geteuid() == 0) {
    // Permission bits do not stop root; a read-only file system does.
    if (!mount_tmpfs("size=64k,mode=0700", why)) GTEST_SKIP() << why;
    // Has to be written before the remount, after which nothing can be created here.
    std::ofstream(store_, std::ios::binary) << kRecordText;
    if (!remount_read_only(why)) GTEST_SKIP() << why;
  } else {
    std::ofstream(store_, std::ios::binary) << kRecordText;
    // Mode 0500 stops new names in the folder, but the old file stays writable by its owner. A
    // save that wrote in place would succeed and be caught by the checks below.
    chmod(dir_.path().c_str(), 0500);
  }
  ::testing::internal::CaptureStdout();
  const bool saved = save_wallets(store_, Json::array({1, 2, 3}));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Restored so that the folder can be emptied at the end. On the read-only mount this call fails,
  // which does no harm as its result is not used.
  chmod(dir_.path().c_str(), 0700);
  EXPECT_FALSE(saved);
  EXPECT_EQ(out.rfind("\x1b[31m[✗] 保存钱包失败: ", 0), 0u) << out;
  EXPECT_EQ(read_file(store_), kRecordText);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"wallets.json"});
}

TEST_F(WalletStoreTest, SaveOnAFullDiskFailsAndKeepsTheOldFile) {
  std::string why;
  if (!mount_tmpfs("size=16k,mode=0700", why)) GTEST_SKIP() << why;
  std::ofstream(store_, std::ios::binary) << kRecordText;
  Json big = Json::array();
  // Each record holds a 64-digit key and a 42-character address, so 400 of them need over 42,000
  // bytes against the 16,384 of the mount, while the single old record fits.
  for (int i = 0; i < 400; ++i) big.push_back(Json::parse(kRecordText)[0]);  // about 80 KB
  ::testing::internal::CaptureStdout();
  const bool saved = save_wallets(store_, big);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(saved);
  EXPECT_EQ(out.rfind("\x1b[31m[✗] 保存钱包失败: ", 0), 0u) << out;
  // The system's own text for a full disk must appear, so a failure for some other reason does not
  // pass.
  EXPECT_NE(out.find(std::strerror(ENOSPC)), std::string::npos) << out;
  // The write stops partway, so neither a cut-off store nor a partial temporary beside it may
  // remain.
  EXPECT_EQ(read_file(store_), kRecordText);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"wallets.json"});
}

}  // namespace
}  // namespace tarnwick
