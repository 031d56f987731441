// How runs end when they are told to or cannot go on: stop signals, a closed or blocked standard
// output, a log or store that a size limit stops, and a settings file that is a FIFO. Whatever
// ends a run, every wallet it showed is saved and no signal kills it in the middle of a step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The program with standard output into a pipe that the test reads (or stops reading, or
// closes), standard error into a file, and optionally a file size limit.
class PipedRun {
 public:
  PipedRun(const std::string& workdir, const std::vector<std::string>& args,
           rlim_t file_limit = RLIM_INFINITY)
      : err_path_(err_dir_.path() + "/stderr") {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, STDERR_FILENO);
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, STDIN_FILENO);
      ::close(out[0]);
      if (::chdir(workdir.c_str()) != 0) ::_exit(126);
      if (file_limit != RLIM_INFINITY) {
        const rlimit limit{file_limit, file_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<std::string> argv = {TARNWICK_BINARY};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> pointers;
      for (std::string& arg : argv) pointers.push_back(arg.data());
      pointers.push_back(nullptr);
      ::execv(pointers[0], pointers.data());
      ::_exit(127);
    }
    ::close(out[1]);
    reader_ = out[0];
  }
  ~PipedRun() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_ >= 0) ::close(reader_);
  }
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  /// Reads until `text` has been read; false at the limit or at the end of the output.
  bool read_until(const std::string& text, milliseconds limit = seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !read_some(100)) return false;
    }
    return true;
  }
  /// Reads everything up to the end of the output.
  void read_to_end() {
    while (read_some(1000)) {
    }
  }
  /// Closes the read end: the program's next write meets a closed pipe.
  void close_reader() {
    ::close(reader_);
    reader_ = -1;
  }
  /// Waits until the pipe holds `bytes` unread bytes: the program's writes now block.
  bool wait_until_pipe_holds(int bytes, milliseconds limit = seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int queued = 0;
      ::ioctl(reader_, FIONREAD, &queued);
      if (queued >= bytes) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  void signal(int number) { ::kill(pid_, number); }
  /// The exit status, -1 when killed by a signal, or nullopt when still running at the limit.
  std::optional<int> wait(milliseconds limit = seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  const std::string& out() const { return out_; }
  std::string err() const { return read_file(err_path_); }

 private:
  bool read_some(int timeout_ms) {
    pollfd fd{reader_, POLLIN, 0};
    if (::poll(&fd, 1, timeout_ms) <= 0) return true;
    char buffer[65536];
    const ssize_t n = ::read(reader_, buffer, sizeof buffer);
    if (n <= 0) return false;
    out_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  TempDir err_dir_;
  std::string err_path_;
  pid_t pid_ = -1;
  int reader_ = -1;
  std::string out_;
  std::optional<int> status_;
};

// The whole addresses of the "钱包 N 已创建: 0x…" lines in `text`.
std::vector<std::string> created_addresses(const std::string& text) {
  static const std::regex line("已创建: (0x[0-9a-fA-F]{40})");
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    found.push_back((*it)[1]);
  return found;
}

std::set<std::string> stored_addresses(const TempDir& dir) {
  std::set<std::string> found;
  for (const auto& record : Json::parse(dir.read("wallets.json"))) found.insert(record["address"]);
  return found;
}

class StopsTest : public ::testing::Test {
 protected:
  StopsTest() { write_config(base_config(service.base_url())); }
  void write_config(Json config) {
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    dir.write("config/config.json", config.dump(2));
  }
  void write_keys(int wallets) {
    std::string lines;
    for (int i = 1; i <= wallets; ++i) lines += std::string(kDevAccounts[i].private_key) + "\n";
    dir.write("accounts.txt", lines);
  }
  PointsStandin service;
  TempDir dir;
};

TEST_F(StopsTest, CreationSavesEveryWalletItShowedWhenStopped) {
  struct TestCase {
    const char* name;
    int signal;  // 0: the reader closes the pipe instead
    int status;
  } cases[] = {
      {"Ctrl+C", SIGINT, 130},
      {"kill", SIGTERM, 143},
      {"terminal closed", SIGHUP, 129},
      {"reader gone", 0, 141},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.path() + "/wallets.json");
    PipedRun run(dir.path(), {"create", "100000"});
    ASSERT_TRUE(run.read_until("钱包 20 已创建: ")) << run.out();
    ASSERT_TRUE(run.read_until("\n"));
    if (c.signal != 0) {
      run.signal(c.signal);
      run.read_to_end();
    } else {
      run.close_reader();
    }
    EXPECT_EQ(run.wait(), c.status) << run.err();
    const std::vector<std::string> shown = created_addresses(run.out());
    const std::set<std::string> stored = stored_addresses(dir);
    for (const std::string& address : shown) EXPECT_TRUE(stored.contains(address)) << address;
    // Stopped at once, not after making all of them.
    EXPECT_LT(stored.size(), 100000u);
    if (c.signal != 0) {
      EXPECT_EQ(stored.size(), shown.size());
      EXPECT_NE(run.out().find("已保存到 wallets.json"), std::string::npos) << run.out();
      EXPECT_TRUE(run.out().ends_with(plain(warn("已取消")))) << run.out().substr(run.out().size() - 200);
      EXPECT_EQ(run.out().find("打卡"), std::string::npos) << "no check-in after a stop";
    }
  }
}

TEST_F(StopsTest, CtrlCEndsARunWhoseStandardOutputIsBlocked) {
  PipedRun run(dir.path(), {"create", "100000"});
  // A pipe holds 64 KiB; the reader takes nothing, so the program now waits to write.
  ASSERT_TRUE(run.wait_until_pipe_holds(60000));
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(seconds(10)), 130) << "still waiting in a write";
  run.read_to_end();
  const std::set<std::string> stored = stored_addresses(dir);
  for (const std::string& address : created_addresses(run.out())) EXPECT_TRUE(stored.contains(address));
}

TEST_F(StopsTest, ACountAboveTheBoundIsRefusedBeforeAnyKeyIsMade) {
  const SplitRun command = run_split(dir.path(), {"create", "100001"});
  EXPECT_EQ(command.exit_status, 2);
  EXPECT_NE(command.err.find("COUNT 一次最多为 100000，而不是 '100001'"), std::string::npos) << command.err;
  PtySession session(dir.path());
  ASSERT_TRUE(session.expect(kChoicePrompt));
  session.send_line("4");
  ASSERT_TRUE(session.expect("请输入新建钱包数量: "));
  session.send_line("100001");
  const RunResult menu = session.wait();
  EXPECT_TRUE(menu.transcript.ends_with(error("致命错误: 新建钱包数量一次最多为 100000，而不是 100001")))
      << menu.transcript;
  EXPECT_EQ(menu.exit_status, 0);
  EXPECT_FALSE(fs::exists(dir.path() + "/wallets.json"));
}

TEST_F(StopsTest, SizeLimitsFailTheWriteNotTheProgram) {
  write_keys(2);
  // A log already at the limit: the records fail, the run does not.
  const std::string log(4096, 'x');
  dir.write("run.log", log);
  {
    PipedRun run(dir.path(), {"--log", "run.log", "checkin"}, 4096);
    run.read_to_end();
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_TRUE(run.out().ends_with(plain(success("完成: 成功 2，失败 0")))) << run.out();
    const std::string err = run.err();
    EXPECT_NE(err.find("日志文件无法写入（文件已达大小上限），此后的记录不再写入日志"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("日志文件无法写入"), err.rfind("日志文件无法写入")) << "said once: " << err;
    EXPECT_EQ(dir.read("run.log"), log);
  }
  // A store that cannot grow past the limit: a failed save, the old file as it was.
  const std::string stored = Json::array({{{"address", "0x" + std::string(40, '1')},
                                           {"privateKey", std::string(64, '2')},
                                           {"mnemonic", nullptr}}})
                                 .dump(2);
  dir.write("wallets.json", stored);
  PipedRun run(dir.path(), {"create", "30"}, 4096);
  run.read_to_end();
  EXPECT_EQ(run.wait(), 1) << run.err();
  EXPECT_NE(run.out().find("钱包未保存，以上地址不可使用，请勿转入资金: "), std::string::npos) << run.out();
  EXPECT_EQ(dir.read("wallets.json"), stored);
}

TEST_F(StopsTest, AnOperatorsOwnCopiesOfTheStoreStay) {
  const char* copies[] = {".wallets.json.BACKUP", ".wallets.json.202412", ".wallets.json.Old001",
                          ".wallets.json.backup"};
  for (const char* name : copies) {
    dir.write(name, "[]");
    fs::permissions(dir.path() + "/" + name, fs::perms::owner_read | fs::perms::owner_write);
  }
  const SplitRun run = run_split(dir.path(), {"create", "1"});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  for (const char* name : copies) EXPECT_TRUE(fs::exists(dir.path() + "/" + name)) << name;
}

TEST_F(StopsTest, CtrlCWhileTheSettingsFileIsAFifoNobodyWrites) {
  fs::remove(dir.path() + "/config/config.json");
  const std::string fifo = dir.path() + "/config/config.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct TestCase {
    std::vector<std::string> args;
    int signal;  // 0: Ctrl+C typed at the terminal
    int status;
  } cases[] = {
      {{}, 0, 0},  // the menu
      {{"check"}, 0, 130},
      {{"check"}, SIGTERM, 143},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "menu" : c.args[0] + " " + std::to_string(c.signal));
    PtySession session(dir.path(), {}, TARNWICK_BINARY, c.args);
    // Opening the writing end succeeds once the program has the file open for reading.
    int writer = -1;
    for (int i = 0; i < 6000 && writer < 0; ++i) {
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer < 0) std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_GE(writer, 0);
    if (c.signal == 0)
      session.send_ctrl_c();
    else
      ::kill(session.pid(), c.signal);
    const RunResult result = session.wait();
    ::close(writer);
    EXPECT_EQ(result.transcript, warn("已取消"));
    EXPECT_EQ(result.exit_status, c.status);
  }
}

TEST_F(StopsTest, StopSignalsEndALoopLikeCtrlC) {
  write_keys(2);
  for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    SCOPED_TRACE(signal);
    service.control("reset");
    PtySession session(dir.path(), {}, TARNWICK_BINARY, {"--log", "run.log", "checkin", "--loop"});
    ASSERT_TRUE(session.expect("\r下次打卡将在 86400 秒后开始...")) << session.transcript();
    ::kill(session.pid(), signal);
    const RunResult result = session.wait();
    EXPECT_EQ(result.exit_status, status);
    EXPECT_TRUE(
        result.transcript.ends_with("\n" + warn("已停止自动每日打卡。") + success("完成: 成功 2，失败 0")))
        << result.transcript;
    // The log's last records are the stop and the totals, not the countdown.
    EXPECT_NE(dir.read("run.log").find("已停止自动每日打卡。"), std::string::npos);
  }
}

// A Sepolia node with the portal, mining a block a second, so a bridge waits for its receipt.
class StopsOnChainTest : public StopsTest {
 protected:
  StopsOnChainTest() {
    portal = deploy(sepolia.rpc_url(), {{"portal", nlohmann::json::object()}})["portal"];
    Json config = base_config(service.base_url(), sepolia.rpc_url());
    config["networks"]["sepolia"]["bridge"] = portal;
    write_config(config);
    write_keys(1);
  }
  std::size_t bridges_mined() {
    std::size_t count = 0;
    for (auto& tx : all_transactions(sepolia.rpc_url()))
      if (lowered(tx["from"]) == lowered(std::string(kDevAccounts[1].address))) ++count;
    return count;
  }
  AnvilChain sepolia{{.chain_id = kSepoliaChainId, .block_time_s = 1}};
  std::string portal;
};

TEST_F(StopsOnChainTest, AClosedStandardOutputWaitsForTheReceiptThenStops) {
  PipedRun run(dir.path(), {"--log", "run.log", "bridge", "0.01", "2"});
  // Closed before the send is announced: that line is the first write to meet it.
  ASSERT_TRUE(run.read_until("钱包: " + std::string(kDevAccounts[1].address))) << run.out();
  run.close_reader();
  EXPECT_EQ(run.wait(), 141) << "not killed by SIGPIPE: " << run.err();
  const std::string log = dir.read("run.log");
  EXPECT_NE(log.find("桥接成功！TX: 0x"), std::string::npos) << log;
  EXPECT_EQ(log.find("第 2/2 笔交易"), std::string::npos) << log;
  EXPECT_EQ(bridges_mined(), 1u);
}

TEST_F(StopsTest, StopSignalsInAReceiptWaitSayWhatIsOutstandingAndEndLikeCtrlC) {
  // A node that mines only when asked: the receipt wait lasts until the signal.
  AnvilChain sepolia{{.chain_id = kSepoliaChainId, .no_mining = true}};
  rpc_call(sepolia.rpc_url(), "evm_setAutomine", {true});
  const std::string portal = deploy(sepolia.rpc_url(), {{"portal", nlohmann::json::object()}})["portal"];
  rpc_call(sepolia.rpc_url(), "evm_setAutomine", {false});
  Json config = base_config(service.base_url(), sepolia.rpc_url());
  config["networks"]["sepolia"]["bridge"] = portal;
  write_config(config);
  write_keys(1);
  for (const auto& [signal, status] :
       {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    SCOPED_TRACE(signal);
    PtySession session(dir.path(), {}, TARNWICK_BINARY, {"bridge", "0.01", "2"});
    ASSERT_TRUE(session.expect("交易已发送: ")) << session.transcript();
    ASSERT_TRUE(session.expect("\n"));
    if (signal == SIGINT)
      session.send_ctrl_c();
    else
      ::kill(session.pid(), signal);
    const RunResult result = session.wait();
    EXPECT_EQ(result.exit_status, status);
    // What is outstanding comes before the stop line: the transaction, and the count.
    const std::vector<std::string> sent = hashes_after(result.transcript, "交易已发送: ");
    ASSERT_EQ(sent.size(), 1u) << result.transcript;
    const std::string tail =
        std::regex_replace(result.transcript, std::regex("等待 [0-9.]+ 秒"), "等待 <s> 秒");
    EXPECT_TRUE(tail.ends_with(loading("交易已发送: " + sent[0]) +
                               warn("交易已发送但尚未确认（等待 <s> 秒）: " + sent[0] + "，它仍可能上链") +
                               warn("未确认: 1 笔交易") + warn("已取消")))
        << result.transcript;
    // It is in the node's pool all the same.
    EXPECT_TRUE(rpc_call(sepolia.rpc_url(), "eth_getTransactionByHash", {sent[0]}).is_object());
  }
}

}  // namespace
}  // namespace tarnwick::testing
