// A folder of encrypted key files as the key source, through the built program: the files it
// reads and passes over, how the password comes, a file that does not open failing its own
// wallet before anything is sent, new wallets and imported keys written as key files, and the
// check's word on plain key files others can read.
#include "eth/keystore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "eth/account.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "support/child_process.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/menu_steps.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kPassword = "geheim 密码";
constexpr const char* kPasswordPrompt = "请输入密钥文件密码: ";

std::string key_of(int i) { return std::string(kDevAccounts[i].private_key); }
std::string address_of(int i) { return std::string(kDevAccounts[i].address); }

// A key file of dev account i, at a cost that keeps the suite fast.
Json key_file(int i, const std::string& password = kPassword) {
  return eth::encrypt_keystore(eth::account_from_key(key_of(i)), password, {.n = 4096, .r = 8, .p = 1});
}

class KeystoreTest : public ::testing::Test {
 protected:
  KeystoreTest() {
    config = base_config(service.base_url());
    config["files"]["keystore"] = "keys";
    write_config();
    password_file = dir.write("secret/password.txt", std::string(kPassword) + "\n");
    // Sources the key folder replaces: neither may be read.
    dir.write("accounts.txt", key_of(5) + "\n");
  }
  void write_config() { dir.write("config/config.json", config.dump(2)); }

  // keys/: a cast wallet, a damaged file, one of this program's, a note, a hidden file.
  void fill_folder() {
    std::filesystem::create_directories(dir.path() + "/keys");
    const auto [status, output] = run_command(
        {cast_path(), "wallet", "new", dir.path() + "/keys", "1-cast", "--unsafe-password", kPassword});
    ASSERT_EQ(status, 0) << output;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(output, found, std::regex("Address:\\s+(0x[0-9a-fA-F]{40})"))) << output;
    cast_address = found[1];
    Json damaged = key_file(2);
    std::string ciphertext = damaged["crypto"]["ciphertext"];
    ciphertext[0] = ciphertext[0] == '0' ? '1' : '0';
    damaged["crypto"]["ciphertext"] = ciphertext;
    dir.write("keys/2-damaged", damaged.dump());
    dir.write("keys/3-ours.json", key_file(3).dump(2));
    dir.write("keys/notes.txt", "keys of the farm\n");
    dir.write("keys/scan.jpg", "\xff\xd8\xff\xe0 not text");  // no key file, though no text either
    dir.write("keys/.swap", "{");
  }

  std::vector<std::string> checked_in() const {
    std::vector<std::string> addresses;
    for (const Json& request : service.requests())
      if (request["method"] == "POST") addresses.push_back(request["query"].get<std::string>().substr(15));
    return addresses;
  }

  PointsStandin service;
  TempDir dir;
  Json config;
  std::string password_file;
  std::string cast_address;
};

TEST_F(KeystoreTest, TheFolderReplacesTheOtherSourcesAndABadFileFailsOnlyItsWallet) {
  fill_folder();
  struct TestCase {
    const char* what;
    std::map<std::string, std::string> env;
    std::vector<std::string> lines;  // in this order in the output
    std::vector<std::string> checked_in;
    std::string summary;
  };
  dir.write("secret/wrong.txt", "geheim\n");
  // An editor's or echo's white space at the end goes, as cast takes it away; in front it stays.
  const std::string trailing_spaces =
      dir.write("secret/spaces.txt", std::string(kPassword) + " \t\u3000\r\n");
  const std::string leading_space = dir.write("secret/leading.txt", " " + std::string(kPassword) + "\n");
  const std::vector<std::string> opened = {info("私钥来源: 密钥文件目录 keys"),
                                           warn("notes.txt 不是密钥文件，已跳过"),
                                           warn("scan.jpg 不是密钥文件，已跳过"),
                                           loading("开始每日打卡流程"),
                                           info("处理钱包 1/3: " + cast_address),
                                           error("密钥文件 2-damaged: 密码错误或文件已损坏"),
                                           info("处理钱包 3/3: " + address_of(3)),
                                           success("打卡汇总: 新增 2，已打卡 0"),
                                           error("失败: 1 个钱包")};
  const std::vector<std::string> none_opened = {
      error("密钥文件 1-cast: 密码错误或文件已损坏"), error("密钥文件 2-damaged: 密码错误或文件已损坏"),
      error("密钥文件 3-ours.json: 密码错误或文件已损坏"), error("失败: 3 个钱包")};
  const std::string fifo = dir.path() + "/secret/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string no_file = "无法读取密码文件 " + fifo + ": 不是普通文件";
  const TestCase cases[] = {
      {"the password from its file",
       {{"TARNWICK_PASSWORD_FILE", password_file}},
       opened,
       {lowered(cast_address), lowered(address_of(3))},
       error("完成: 成功 2，失败 1")},
      {"white space after the password",
       {{"TARNWICK_PASSWORD_FILE", trailing_spaces}},
       opened,
       {lowered(cast_address), lowered(address_of(3))},
       error("完成: 成功 2，失败 1")},
      {"a wrong password",
       {{"TARNWICK_PASSWORD_FILE", dir.path() + "/secret/wrong.txt"}},
       none_opened,
       {},
       error("完成: 成功 0，失败 3")},
      {"a space in front of the password",
       {{"TARNWICK_PASSWORD_FILE", leading_space}},
       none_opened,
       {},
       error("完成: 成功 0，失败 3")},
      // Refused at once, not waited on (from cron: for ever).
      {"a password file that is a FIFO",
       {{"TARNWICK_PASSWORD_FILE", fifo}},
       {error("密钥文件 1-cast: " + no_file), error("密钥文件 2-damaged: " + no_file),
        error("密钥文件 3-ours.json: " + no_file)},
       {},
       error("完成: 成功 0，失败 3")},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    service.control("reset");
    std::map<std::string, std::string> env = test.env;
    env["PRIVATE_KEY_1"] = key_of(6);
    const SplitRun run = run_split(dir.path(), {"checkin"}, env);
    EXPECT_EQ(run.exit_status, 3) << run.out;
    std::size_t at = 0;
    for (const std::string& line : test.lines) {
      const std::size_t found = run.out.find(plain(line), at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << run.out;
      if (found != std::string::npos) at = found + plain(line).size();
    }
    EXPECT_TRUE(run.out.ends_with(plain(test.summary))) << run.out;
    EXPECT_EQ(checked_in(), test.checked_in);
    // Neither the password nor any key ever shows.
    EXPECT_EQ(run.out.find("geheim"), std::string::npos);
    EXPECT_FALSE(std::regex_search(run.out, std::regex("[0-9a-fA-F]{64}"))) << run.out;
    EXPECT_EQ(run.out.find(".swap"), std::string::npos);
  }
}

TEST_F(KeystoreTest, ATypedPasswordIsAskedOnceARunWithoutEcho) {
  dir.write("keys/a.json", key_file(1).dump());
  PtySession session(dir.path());
  ASSERT_TRUE(answer_prompts(session, {{kChoicePrompt, "2"}, {kPasswordPrompt, kPassword}}));
  ASSERT_TRUE(session.expect("\r下次打卡将在 86400 秒后开始...")) << session.transcript();
  // A file that comes between passes is read at the next one, with the same password.
  dir.write("keys/b.json", key_file(2).dump());
  session.send_ctrl_c();
  ASSERT_TRUE(answer_prompts(session, {{kAgainPrompt, "y"}, {kChoicePrompt, "2"}}));
  ASSERT_TRUE(session.expect("处理钱包 2/2: " + address_of(2))) << session.transcript();
  ASSERT_TRUE(session.expect("\r下次打卡将在 86400 秒后开始...")) << session.transcript();
  session.send_ctrl_c();
  const RunResult result = leave_at_question(session);
  const std::string& out = result.transcript;
  // The prompt, then only the line end the program writes for the unechoed Enter.
  EXPECT_NE(out.find(std::string(kPasswordPrompt) + "\n" + loading("开始每日打卡流程")), std::string::npos)
      << out;
  EXPECT_EQ(out.find(kPasswordPrompt), out.rfind(kPasswordPrompt)) << "asked twice";
  EXPECT_EQ(out.find("geheim"), std::string::npos) << "the password was shown";
  EXPECT_EQ(checked_in(), (std::vector<std::string>{lowered(address_of(1)), lowered(address_of(2))}));
}

TEST_F(KeystoreTest, CreateWritesKeyFilesAndRecordsOnlyTheirNames) {
  config["runtime"]["keystore_scrypt_n"] = 4096;
  write_config();
  const SplitRun run = run_split(dir.path(), {"create", "2"}, {{"TARNWICK_PASSWORD_FILE", password_file}});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_FALSE(std::regex_search(run.out, std::regex("[0-9a-fA-F]{64}"))) << run.out;
  EXPECT_EQ(mode_of(dir.path() + "/keys"), 0700u);
  const Json stored = Json::parse(dir.read("wallets.json"));
  ASSERT_EQ(stored.size(), 2u);
  for (const Json& record : stored) {
    SCOPED_TRACE(record.dump());
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record.begin().key(), "address");
    const std::string name = record.at("keystore");
    EXPECT_TRUE(record.at("mnemonic").is_null());
    EXPECT_EQ(name, "UTC--" + name.substr(5, name.size() - 5 - 42) + "--" +
                        lowered(record.at("address").get<std::string>()).substr(2));
    const std::string path = dir.path() + "/keys/" + name;
    EXPECT_EQ(mode_of(path), 0600u);
    const Json file = Json::parse(read_file(path));
    EXPECT_EQ(file["crypto"]["kdfparams"]["n"], 4096);
    EXPECT_EQ(eth::checksum_address(eth::decrypt_keystore(file, kPassword).address), record.at("address"));
  }
  // The new wallets were checked in, and the folder now gives exactly them.
  EXPECT_EQ(checked_in(),
            (std::vector<std::string>{lowered(stored[0]["address"]), lowered(stored[1]["address"])}));
  service.control("reset");
  const SplitRun again = run_split(dir.path(), {"checkin"}, {{"TARNWICK_PASSWORD_FILE", password_file}});
  EXPECT_EQ(again.exit_status, 0) << again.out;
  // File names begin with the time of making, so the folder gives them in that order.
  EXPECT_EQ(checked_in(),
            (std::vector<std::string>{lowered(stored[0]["address"]), lowered(stored[1]["address"])}));
}

// A mistyped password would lock the new key away for good, so a typed one is asked twice.
TEST_F(KeystoreTest, ANewKeyFileNeedsTheTypedPasswordTwice) {
  config["runtime"]["keystore_scrypt_n"] = 4096;
  write_config();
  PtySession session(dir.path());
  ASSERT_TRUE(answer_prompts(session, {{kChoicePrompt, "4"},
                                       {"请输入新建钱包数量: ", "1"},
                                       {kPasswordPrompt, kPassword},
                                       {"请再次输入密钥文件密码: ", "geheim 密妈"}}));
  ASSERT_TRUE(session.expect(error("创建钱包失败: 两次输入的密码不一致"))) << session.transcript();
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/keys"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/wallets.json"));
  // The mismatch is forgotten: the next run of the entry asks both again.
  ASSERT_TRUE(answer_prompts(session, {{kAgainPrompt, "y"},
                                       {kChoicePrompt, "4"},
                                       {"请输入新建钱包数量: ", "1"},
                                       {kPasswordPrompt, kPassword},
                                       {"请再次输入密钥文件密码: ", kPassword}}));
  const RunResult result = leave_at_question(session);
  EXPECT_EQ(result.transcript.find("geheim"), std::string::npos) << "the password was shown";
  const Json stored = Json::parse(dir.read("wallets.json"));
  ASSERT_EQ(stored.size(), 1u);
  const Json file = Json::parse(read_file(dir.path() + "/keys/" + stored[0]["keystore"].get<std::string>()));
  EXPECT_EQ(eth::checksum_address(eth::decrypt_keystore(file, kPassword).address), stored[0]["address"]);
}

TEST_F(KeystoreTest, ImportKeysWritesEachNewKeyOnceAndKeepsTheSource) {
  std::filesystem::create_directories(dir.path() + "/keys");
  dir.write("keys/held.json", key_file(2).dump());
  config["runtime"]["keystore_scrypt_n"] = 4096;
  write_config();
  const std::string source = key_of(1) + "\n\nnot-a-key\n" + key_of(2) + "\n" + key_of(1).substr(2) + "\n";
  dir.write("old.txt", source);
  const SplitRun run =
      run_split(dir.path(), {"import-keys", "old.txt"}, {{"TARNWICK_PASSWORD_FILE", password_file}});
  EXPECT_EQ(run.exit_status, 3) << run.out;
  const std::vector<std::string> names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/keys"))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }();
  ASSERT_EQ(names.size(), 2u);
  const std::string written = names[0] == "held.json" ? names[1] : names[0];
  EXPECT_EQ(run.out, plain(success("old.txt 第 1 行: " + address_of(1) + " 已写入密钥文件 " + written) +
                           error("old.txt 第 3 行: 私钥格式无效（需要 64 位十六进制）") +
                           info("old.txt 第 4 行: " + address_of(2) + " 已有密钥文件，跳过") +
                           info("old.txt 第 5 行: " + address_of(1) + " 已有密钥文件，跳过") +
                           // A line that is no key may be a mistyped one: FILE is still needed.
                           error("完成: 成功 3，失败 1")));
  EXPECT_EQ(dir.read("old.txt"), source);
  EXPECT_EQ(mode_of(dir.path() + "/keys/" + written), 0600u);
  const std::string shown = run_command({cast_path(), "wallet", "address", "--keystore",
                                         dir.path() + "/keys/" + written, "--password", kPassword})
                                .second;
  EXPECT_NE(shown.find(address_of(1)), std::string::npos) << shown;

  // A folder holding a file the password does not open takes nothing: one folder, one password.
  dir.write("keys/other.json", key_file(3, "another password").dump());
  dir.write("new.txt", key_of(4) + "\n");
  const SplitRun refused =
      run_split(dir.path(), {"import-keys", "new.txt"}, {{"TARNWICK_PASSWORD_FILE", password_file}});
  EXPECT_EQ(refused.exit_status, 3) << refused.out;
  EXPECT_NE(refused.out.find(plain(error("密钥文件 other.json: 密码错误或文件已损坏") +
                                   error("密钥文件目录中有打不开的文件，未导入任何私钥"))),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/keys"), {}), 3);
}

TEST_F(KeystoreTest, ImportKeysWithoutAFolderOrASourceWritesNothing) {
  dir.write("old.txt", key_of(1) + "\n");
  struct TestCase {
    const char* what;
    bool folder_set;
    std::string file;
    std::string line;
  };
  const TestCase cases[] = {
      {"no files.keystore", false, "old.txt", "未设置 files.keystore：没有写入密钥文件的目录"},
      {"no such file", true, "gone.txt", "找不到账户文件 gone.txt"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    Json settings = config;
    if (!test.folder_set) settings["files"].erase("keystore");
    dir.write("config/config.json", settings.dump(2));
    const SplitRun run =
        run_split(dir.path(), {"import-keys", test.file}, {{"TARNWICK_PASSWORD_FILE", password_file}});
    EXPECT_EQ(run.exit_status, 3) << run.out;
    EXPECT_EQ(run.out, plain(error(test.line) + error("完成: 成功 0，失败 1")));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/keys"));
    EXPECT_EQ(dir.read("old.txt"), key_of(1) + "\n");
  }
}

TEST_F(KeystoreTest, CheckWarnsOfKeyFilesOthersCanReadAndFailsABadKeyFile) {
  std::filesystem::create_directories(dir.path() + "/keys");
  const std::string a = dir.write("keys/a.json", key_file(1).dump());
  const std::string b = dir.write("keys/b.json", key_file(2, "another password").dump());
  const std::string plain_store =
      R"([{"address": ")" + address_of(3) + R"(", "privateKey": ")" + key_of(3) + "\"}]";
  struct TestCase {
    const char* what;
    mode_t accounts_mode, store_mode;
    bool store_holds_keys;
    mode_t folder_mode, key_file_mode, password_mode;
    std::vector<std::string> warnings;
  };
  const std::string secret = dir.path() + "/secret/password.txt";
  const TestCase cases[] = {
      {"all kept to their owner", 0600, 0600, true, 0700, 0600, 0600, {}},
      {"accounts readable by the group",
       0640,
       0600,
       true,
       0700,
       0600,
       0600,
       {warn("accounts.txt 存有明文私钥，权限为 0640，其他用户可以读取（请执行 chmod 600 accounts.txt）")}},
      {"both readable by all",
       0644,
       0644,
       true,
       0700,
       0600,
       0600,
       {warn("accounts.txt 存有明文私钥，权限为 0644，其他用户可以读取（请执行 chmod 600 accounts.txt）"),
        warn("wallets.json 存有明文私钥，权限为 0644，其他用户可以读取（请执行 chmod 600 wallets.json）")}},
      {"a store of key file names", 0600, 0644, false, 0700, 0600, 0600, {}},
      {"the key folder, its files and the password file open to others",
       0600,
       0600,
       true,
       0755,
       0640,
       0604,
       {warn("密钥文件目录 keys 的权限为 0755，不是 0700（请执行 chmod 700 keys）"),
        warn("密钥文件 a.json 的权限为 0640，其他用户可以读取（请执行 chmod 600 keys/a.json）"),
        warn("密钥文件 b.json 的权限为 0640，其他用户可以读取（请执行 chmod 600 keys/b.json）"),
        warn("密码文件 " + secret + " 的权限为 0604，其他用户可以读取（请执行 chmod 600 " + secret + "）")}},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(dir.write("accounts.txt", key_of(5) + "\n").c_str(), test.accounts_mode);
    const std::string store =
        test.store_holds_keys ? plain_store : R"([{"address": "x", "keystore": "a.json"}])";
    ::chmod(dir.write("wallets.json", store).c_str(), test.store_mode);
    ::chmod((dir.path() + "/keys").c_str(), test.folder_mode);
    for (const std::string& key : {a, b}) ::chmod(key.c_str(), test.key_file_mode);
    ::chmod(secret.c_str(), test.password_mode);
    const SplitRun run = run_split(dir.path(), {"check"}, {{"TARNWICK_PASSWORD_FILE", secret}});
    EXPECT_EQ(run.exit_status, 3) << run.out;
    std::string expected;
    for (const std::string& line : test.warnings) expected += line;
    expected += error("密钥文件 b.json: 密码错误或文件已损坏");
    EXPECT_NE(run.out.find(plain(info("私钥来源: 密钥文件目录 keys") + expected)), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("[⚠]") == std::string::npos, test.warnings.empty()) << run.out;
  }
}

// The password is the terminal's business: echo off before the first prompt is written and
// through the second, whatever is typed as soon as a prompt shows (as an expect script does),
// and back on however the prompts end.
TEST_F(KeystoreTest, ThePasswordIsTypedAtTheTerminalWithItsEchoOffThroughBothPrompts) {
  config["runtime"]["keystore_scrypt_n"] = 4096;
  write_config();
  dir.write("old.txt", key_of(1) + "\n");
  const std::string again = "请再次输入密钥文件密码: ";
  struct TestCase {
    const char* what;
    int runs;
    std::function<void(PtySession&)> answer;
    int status;
    std::string end;
  };
  const auto at_prompt = [](PtySession& session, const std::string& prompt) {
    ASSERT_TRUE(session.expect(prompt)) << session.transcript();
    EXPECT_FALSE(session.echo_on()) << prompt;
  };
  const TestCase cases[] = {
      {"answered at once", 20,
       [&](PtySession& session) {
         at_prompt(session, kPasswordPrompt);
         session.send_line(kPassword);
         at_prompt(session, again);
         session.send_line(kPassword);
       },
       0, std::string(kPasswordPrompt) + "\n" + again + "\n"},
      {"answered differently", 1,
       [&](PtySession& session) {
         at_prompt(session, kPasswordPrompt);
         session.send_line(kPassword);
         at_prompt(session, again);
         session.send_line("geheim 密妈");
       },
       3, "old.txt 第 1 行: 写入密钥文件失败: 两次输入的密码不一致；已停止导入"},
      {"Ctrl+C at the second prompt", 1,
       [&](PtySession& session) {
         at_prompt(session, kPasswordPrompt);
         session.send_line(kPassword);
         at_prompt(session, again);
         session.send_ctrl_c();
       },
       130, "已取消"},
      {"SIGTERM at the first prompt", 1,
       [&](PtySession& session) {
         at_prompt(session, kPasswordPrompt);
         ::kill(session.pid(), SIGTERM);
       },
       143, "已取消"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    for (int run = 0; run < test.runs; ++run) {
      std::filesystem::remove_all(dir.path() + "/keys");
      PtySession session(dir.path(), {}, TARNWICK_BINARY, {"import-keys", "old.txt"}, true);
      test.answer(session);
      const RunResult result = session.wait();
      EXPECT_EQ(result.exit_status, test.status) << result.transcript;
      EXPECT_NE(result.transcript.find(test.end), std::string::npos) << result.transcript;
      EXPECT_EQ(result.transcript.find("geheim"), std::string::npos) << "echoed in run " << run << ":\n"
                                                                     << result.transcript;
      EXPECT_TRUE(session.echo_on()) << "echo left off";
    }
  }
}

// The prompt is not standard output's: redirected into a file, it still comes to the terminal.
// Without a terminal and without a password file nothing starts.
TEST_F(KeystoreTest, ThePromptStaysOnTheTerminalAndWithoutOneNothingStarts) {
  dir.write("keys/a.json", key_file(1).dump());
  PtySession session(dir.path(), {}, "/bin/sh",
                     {"-c", std::string("exec '") + TARNWICK_BINARY + "' checkin > out.txt"});
  ASSERT_TRUE(session.expect(kPasswordPrompt)) << session.transcript();
  session.send_line(kPassword);
  const RunResult result = session.wait();
  EXPECT_EQ(result.exit_status, 0) << dir.read("out.txt");
  EXPECT_EQ(result.transcript, std::string(kPasswordPrompt) + "\n");
  const std::string out = dir.read("out.txt");
  EXPECT_NE(out.find("处理钱包 1/1: " + address_of(1)), std::string::npos) << out;
  EXPECT_EQ(out.find(kPasswordPrompt), std::string::npos) << out;

  service.control("reset");
  const SplitRun alone = run_split(dir.path(), {"checkin"});
  EXPECT_EQ(alone.exit_status, 1);
  EXPECT_EQ(alone.out, plain(error("没有密码：请用环境变量 TARNWICK_PASSWORD_FILE 指定密码文件")));
  EXPECT_TRUE(service.requests().empty()) << service.requests().dump();
}

// A file that says it is a key file (by its name, or by a crypto member) but does not open fails
// its own wallet in its place, before any derivation when its parameters ask too much; a file
// that is plainly something else is passed over.
TEST_F(KeystoreTest, KeyLikeFilesThatDoNotOpenFailInTheirPlaceAndOtherFilesArePassedOver) {
  std::filesystem::create_directories(dir.path() + "/keys");
  std::string stray = key_file(1).dump();
  stray.insert(10, "\xff");
  dir.write("keys/UTC--2024-01-01T00-00-00Z--stray", stray);
  dir.write("keys/a.json", key_file(2).dump());
  const std::string whole = key_file(3).dump();
  dir.write("keys/b-cut.json", whole.substr(0, whole.size() / 2));
  dir.write("keys/blob.bin", std::string("\x00\x01\xfe\xff\x80 binary", 12));
  Json bomb = key_file(4);
  bomb["crypto"]["kdfparams"]["n"] = 1 << 22;
  bomb["crypto"]["kdfparams"]["r"] = 2;
  bomb["crypto"]["kdfparams"]["p"] = 1024;
  dir.write("keys/c-bomb", bomb.dump());
  dir.write("keys/d.json", key_file(5).dump());
  ASSERT_EQ(::mkfifo((dir.path() + "/keys/e-fifo.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir.path() + "/keys/f-fifo").c_str(), 0600), 0);
  dir.write("keys/notes.txt", "keys of the farm\n");
  const std::map<std::string, std::string> env = {{"TARNWICK_PASSWORD_FILE", password_file}};

  const SplitRun run = run_split(dir.path(), {"checkin"}, env);
  const std::vector<std::string> lines = {
      info("私钥来源: 密钥文件目录 keys"),
      warn("blob.bin 不是密钥文件，已跳过"),
      warn("f-fifo 不是密钥文件，已跳过"),
      warn("notes.txt 不是密钥文件，已跳过"),
      loading("开始每日打卡流程"),
      error("密钥文件 UTC--2024-01-01T00-00-00Z--stray: 不是有效的 UTF-8（第 11 字节）"),
      info("处理钱包 2/6: " + address_of(2)),
      error("密钥文件 b-cut.json: 文件已损坏（不是有效的 JSON）"),
      error("密钥文件 c-bomb: 加密参数超出上限"),
      info("处理钱包 5/6: " + address_of(5)),
      error("密钥文件 e-fifo.json: 不是普通文件"),
      error("失败: 4 个钱包"),
  };
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = run.out.find(plain(line), at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << run.out;
    if (found != std::string::npos) at = found + plain(line).size();
  }
  EXPECT_EQ(run.exit_status, 3) << run.out;
  EXPECT_EQ(checked_in(), (std::vector<std::string>{lowered(address_of(2)), lowered(address_of(5))}));

  const SplitRun check = run_split(dir.path(), {"check"}, env);
  EXPECT_EQ(check.exit_status, 3) << check.out;
  for (const char* name : {"UTC--2024-01-01T00-00-00Z--stray", "b-cut.json", "c-bomb", "e-fifo.json"})
    EXPECT_NE(check.out.find(std::string("[✗] 密钥文件 ") + name + ": "), std::string::npos)
        << name << check.out;
}

// The files open side by side (a check on every core it may use, a pass ahead of its walk), and
// each still reports in its own place: a file whose MAC refuses the password once derived, and
// one refused as read, between files that open.
TEST_F(KeystoreTest, FilesOpenedSideBySideReportInTheirPlaces) {
  std::filesystem::create_directories(dir.path() + "/keys");
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "keys/" + std::to_string(i) + ".json";
    if (i == 3)
      dir.write(name, key_file(i, "another password").dump());
    else if (i == 4)
      dir.write(name, key_file(i).dump().substr(0, 100));
    else
      dir.write(name, key_file(i).dump());
  }
  const std::map<std::string, std::string> env = {{"TARNWICK_PASSWORD_FILE", password_file}};
  const std::string faults = error("密钥文件 3.json: 密码错误或文件已损坏") +
                             error("密钥文件 4.json: 文件已损坏（不是有效的 JSON）");
  struct TestCase {
    std::vector<std::string> command;
    std::string lines;
  };
  const auto wallet = [&](int i) { return info("处理钱包 " + std::to_string(i) + "/6: " + address_of(i)); };
  const TestCase cases[] = {
      {{"check"}, faults + info("未配置代理，直接连接")},
      {{"checkin"},
       wallet(2) +
           plain(success("打卡成功！") + info("本次获得积分: 10") + info("总积分: 10") +
                 info("连续天数: 1")) +
           faults + wallet(5)},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.command[0]);
    service.control("reset");
    const SplitRun run = run_split(dir.path(), test.command, env);
    EXPECT_EQ(run.exit_status, 3) << run.out;
    EXPECT_NE(run.out.find(plain(test.lines)), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("均可导出地址"), std::string::npos) << run.out;
  }
  EXPECT_EQ(checked_in(), (std::vector<std::string>{lowered(address_of(1)), lowered(address_of(2)),
                                                    lowered(address_of(5)), lowered(address_of(6))}));
}

// One folder, one password: keys written under another would not open with the folder's files.
TEST_F(KeystoreTest, NewKeysAreWrittenOnlyUnderThePasswordTheFolderUses) {
  config["runtime"]["keystore_scrypt_n"] = 4096;
  write_config();
  dir.write("keys/a.json", key_file(1, "abc").dump());
  dir.write("old.txt", key_of(2) + "\n");
  const std::string refused = plain(error("密码与密钥文件夹中已有的文件不符，未写入"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"create", "1"}, {"import-keys", "old.txt"}}) {
    SCOPED_TRACE(args[0]);
    const SplitRun run = run_split(dir.path(), args, {{"TARNWICK_PASSWORD_FILE", password_file}});
    EXPECT_EQ(run.exit_status, 3) << run.out;
    EXPECT_NE(run.out.find(refused), std::string::npos) << run.out;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/keys"), {}), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/wallets.json"));
  }
}

// Two imports side by side take turns on the folder's lock: each key is stored once. A
// byte-order mark before line 1 is no part of its key, and a source whose every key is stored
// gets the advice to delete it.
TEST_F(KeystoreTest, TwoImportsSideBySideStoreEachKeyOnce) {
  config["runtime"]["keystore_scrypt_n"] = 65536;  // slow enough for the two to meet
  write_config();
  dir.write("old.txt",
            "\xEF\xBB\xBF" + key_of(1) + "\n" + key_of(2) + "\n" + key_of(3) + "\n" + key_of(4) + "\n");
  SplitRun runs[2];
  {
    std::thread other([&] {
      runs[1] =
          run_split(dir.path(), {"import-keys", "old.txt"}, {{"TARNWICK_PASSWORD_FILE", password_file}});
    });
    runs[0] = run_split(dir.path(), {"import-keys", "old.txt"}, {{"TARNWICK_PASSWORD_FILE", password_file}});
    other.join();
  }
  std::size_t written = 0;
  for (const SplitRun& run : runs) {
    EXPECT_EQ(run.exit_status, 0) << run.out;
    for (std::size_t at = run.out.find("已写入密钥文件"); at != std::string::npos;
         at = run.out.find("已写入密钥文件", at + 1))
      ++written;
    EXPECT_TRUE(
        run.out.ends_with(plain(warn("old.txt 未被删除：确认新的密钥文件可用后，请自行安全删除该文件") +
                                success("完成: 成功 4，失败 0"))))
        << run.out;
  }
  EXPECT_EQ(written, 4u);
  std::multiset<std::string> stored;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/keys"))
    stored.insert(Json::parse(read_file(entry.path().string()))["address"].get<std::string>());
  std::multiset<std::string> expected;
  for (int i = 1; i <= 4; ++i) expected.insert(lowered(address_of(i)).substr(2));
  EXPECT_EQ(stored, expected);
}

// A derivation cannot be broken off inside OpenSSL; the wait for it can: a stop signal ends the
// program at once, with its usual status and line, and nothing sent. The pass starts while the
// key opens, and waits for it where the first wallet needs it.
TEST_F(KeystoreTest, SigtermDuringAKeyDerivationEndsTheProgram) {
  // geth's standard cost: about a second of derivation to land the signal in.
  dir.write("keys/a.json", eth::encrypt_keystore(eth::account_from_key(key_of(1)), kPassword, {}).dump());
  ChildProcess run({TARNWICK_BINARY, "checkin"}, dir.path(), {{"TARNWICK_PASSWORD_FILE", password_file}});
  const std::string started = plain(info("私钥来源: 密钥文件目录 keys") + loading("开始每日打卡流程"));
  ASSERT_TRUE(run.wait_for_output(started)) << run.output();
  const int status = run.stop(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 143);
  EXPECT_EQ(run.output(), started + plain(warn("已取消")));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(KeystoreTest, SettingsOfTheWrongFormEndStartUp) {
  struct TestCase {
    const char* what;
    std::function<void(Json&)> change;
    std::string line;
  };
  const TestCase cases[] = {
      {"an empty folder name", [](Json& c) { c["files"]["keystore"] = ""; },
       "配置项 files.keystore 应为密钥文件目录的路径（非空文本）"},
      {"a folder that is no text", [](Json& c) { c["files"]["keystore"] = true; },
       "配置项 files.keystore 应为密钥文件目录的路径（非空文本）"},
      {"a cost that is no power of two", [](Json& c) { c["runtime"]["keystore_scrypt_n"] = 5000; },
       "配置项 runtime.keystore_scrypt_n 应为 4096 到 262144 之间的 2 的幂"},
      {"a cost below 4096", [](Json& c) { c["runtime"]["keystore_scrypt_n"] = 2048; },
       "配置项 runtime.keystore_scrypt_n 应为 4096 到 262144 之间的 2 的幂"},
      {"a cost above the standard", [](Json& c) { c["runtime"]["keystore_scrypt_n"] = 524288; },
       "配置项 runtime.keystore_scrypt_n 应为 4096 到 262144 之间的 2 的幂"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    Json changed = config;
    test.change(changed);
    dir.write("config/config.json", changed.dump(2));
    const SplitRun run = run_split(dir.path(), {"check"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, plain(error(test.line)));
  }
}

}  // namespace
}  // namespace tarnwick::testing
