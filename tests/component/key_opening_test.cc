// Key files opened on the derivation threads, ahead of the walk that uses them, with one wallet
// worked at a time and with several: the first wallet is worked while the later files are still
// shut, a stop leaves the files after those in flight shut for good, and a reading for a check
// opens several at once. A gate in front of the derivation holds them back, so what the walk
// sees at each point is fixed and not a race.
#include "settings/key_opening.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "eth/address.h"
#include "eth/keystore.h"
#include "platform/background_work.h"
#include "platform/interrupt.h"
#include "platform/machine.h"
#include "runs/checkin_pass.h"
#include "settings/key_account.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/test_run.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;
using std::chrono::steady_clock;

constexpr const char* kPassword = "gate keeper";
constexpr std::size_t kFiles = 6;
constexpr auto kPatience = std::chrono::seconds(60);

// Each test's files by their ciphertext, which a file keeps whether it names its address or not.
std::map<std::string, std::size_t>& file_numbers() {
  static std::map<std::string, std::size_t> numbers;
  return numbers;
}

// Lets the derivations of files 1..k through as the test allows, whatever thread took them, and
// counts those that reached it.
class DerivationGate {
 public:
  ~DerivationGate() { allow(1000); }
  // Files up to `more` further in the folder's order may pass.
  void allow(std::size_t more) {
    std::lock_guard lock(mutex_);
    allowed_ += more;
    changed_.notify_all();
  }
  std::size_t entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  // Polls (on the gate's own signal) until `count` derivations reached the gate.
  bool wait_entered(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return entered_ >= count; });
  }
  static KeyDerivation in_front_of_decryption(const std::shared_ptr<DerivationGate>& gate) {
    return [gate](const Json& document, std::string_view password) {
      gate->pass(file_of(document));
      return eth::decrypt_keystore(document, password);
    };
  }

 private:
  static std::size_t file_of(const Json& document) {
    return file_numbers().at(document["crypto"]["ciphertext"].get<std::string>());
  }
  void pass(std::size_t file) {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return file <= allowed_; });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t allowed_ = 0, entered_ = 0;
};

// Polls `ready` until it holds or patience runs out.
bool eventually(const std::function<bool()>& ready) {
  for (const auto until = steady_clock::now() + kPatience; steady_clock::now() < until;) {
    if (ready()) return true;
    std::this_thread::yield();
  }
  return ready();
}

// The settings of a run whose keys come from the folder "keys", checked in at `service`.
Json settings_for(const PointsStandin& service) {
  Json config = base_config(service.base_url());
  config["files"]["keystore"] = "keys";
  return config;
}

// A pass over the folder's wallets, `jobs` at once, whose derivations wait at a gate of its own.
struct GatedPass {
  GatedPass(const PointsStandin& service, const std::string& folder, std::size_t jobs,
            WalletChoice choice = {})
      : test(settings_for(service), folder,
             {.seed = 1, .jobs = jobs, .choice = std::move(choice), .journal = false}) {
    test.keys.derive = DerivationGate::in_front_of_decryption(gate);
  }
  std::shared_ptr<DerivationGate> gate = std::make_shared<DerivationGate>();
  TestRun test;
  std::thread thread;
  ~GatedPass() {
    gate->allow(1000);
    if (thread.joinable()) thread.join();
  }
};

class KeyOpeningTest : public ::testing::Test {
 protected:
  KeyOpeningTest() {
    setenv("TARNWICK_PASSWORD_FILE", dir.write("password.txt", std::string(kPassword) + "\n").c_str(), 1);
    // File 3 opens to nothing: its MAC refuses the password only once derived.
    for (std::size_t i = 1; i <= kFiles; ++i) {
      const std::string password = i == 3 ? "not the password" : kPassword;
      files.push_back(eth::encrypt_keystore(eth::account_from_key(kDevAccounts[i].private_key), password,
                                            {.n = 4096, .r = 8, .p = 1}));
      file_numbers()[files.back()["crypto"]["ciphertext"].get<std::string>()] = i;
      dir.write("keys/" + std::to_string(i) + ".json", files.back().dump());
    }
    test.keys.derive = DerivationGate::in_front_of_decryption(gate);
  }
  ~KeyOpeningTest() override {
    // Nothing held back leaks into the next test: the threads are the process's.
    gate->allow(1000);
    EXPECT_TRUE(eventually([] { return !platform::left_work_running(); }));
    platform::clear_interrupt();
  }

  // Whether the points service has seen a request of wallet `i`'s address.
  bool service_saw(std::size_t i) const {
    const std::string address = lowered(std::string(kDevAccounts[i].address));
    for (const Json& request : service.requests())
      if (request["query"].get<std::string>().ends_with(address)) return true;
    return false;
  }

  // Starts `pass` on a thread of its own with only file 1 let through, capturing the output;
  // true once wallet 1 has asked the service.
  bool start_with_file_one(GatedPass& gated, std::function<void()> pass) {
    gated.gate->allow(1);
    ::testing::internal::CaptureStdout();
    gated.thread = std::thread(std::move(pass));
    return eventually([&] { return service_saw(1); });
  }

  // The files as cast writes them: without the address they open to.
  void write_files_without_addresses() {
    for (std::size_t i = 1; i <= kFiles; ++i) {
      Json file = files[i - 1];
      file.erase("address");
      dir.write("keys/" + std::to_string(i) + ".json", file.dump());
    }
  }

  PointsStandin service;
  TempDir dir;
  std::vector<Json> files;
  std::shared_ptr<DerivationGate> gate = std::make_shared<DerivationGate>();
  TestRun test{settings_for(service), dir.path()};
};

constexpr std::size_t kJobs[] = {1, 4};

TEST_F(KeyOpeningTest, TheFirstWalletIsWorkedWhileTheLaterFilesAreStillShut) {
  struct Case {
    std::size_t jobs;
    bool files_name_addresses;
  };
  for (const auto [jobs, files_name_addresses] : {Case{1, true}, Case{4, true}, Case{1, false}}) {
    SCOPED_TRACE(::testing::Message() << jobs << (files_name_addresses ? "" : ", files without addresses"));
    if (!files_name_addresses) write_files_without_addresses();
    service.control("reset");
    GatedPass gated(service, dir.path(), jobs);
    CheckinTally tally;
    // Wallet 1 asks the service while only its own file has been let through the gate, on one
    // wallet thread as on several (the others wait for their own files).
    const bool first_worked =
        start_with_file_one(gated, [&] { tally = perform_daily_checkins(gated.test.run); });
    const std::size_t opened_then = gated.test.keys.opened.derivations();
    const bool last_seen_then = service_saw(kFiles);
    gated.gate->allow(1000);
    gated.thread.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(first_worked) << out;
    EXPECT_EQ(opened_then, 1u);
    EXPECT_FALSE(last_seen_then);
    EXPECT_EQ(tally.checked_in, 5);
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(gated.test.keys.opened.derivations(), kFiles);
    if (jobs > 1) continue;
    // One wallet at a time: the lines and their order are those of a pass that opened every
    // file first; the file that does not open fails in its place.
    std::string expected = info("私钥来源: 密钥文件目录 keys") + loading("开始每日打卡流程");
    for (std::size_t i = 1; i <= kFiles; ++i)
      expected +=
          i == 3 ? error("密钥文件 3.json: 密码错误或文件已损坏")
                 : info("处理钱包 " + std::to_string(i) + "/6: " + std::string(kDevAccounts[i].address)) +
                       success("打卡成功！") + info("本次获得积分: 10") + info("总积分: 10") +
                       info("连续天数: 1");
    EXPECT_EQ(out, expected + success("打卡汇总: 新增 5，已打卡 0") + error("失败: 1 个钱包") + "\n");
  }
}

TEST_F(KeyOpeningTest, AStopAfterTheFirstWalletLeavesTheFilesAfterThoseInFlightShut) {
  ASSERT_FALSE(platform::install_interrupt_handler());
  for (const std::size_t jobs : kJobs) {
    SCOPED_TRACE(jobs);
    service.control("reset");
    GatedPass gated(service, dir.path(), jobs);
    bool stopped = false;
    const bool first_worked = start_with_file_one(gated, [&] {
      try {
        perform_daily_checkins(gated.test.run);
      } catch (const platform::Interrupted&) {
        stopped = true;
      }
    });
    platform::raise_interrupt();
    gated.thread.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(first_worked) << out;
    EXPECT_TRUE(stopped) << out;
    // Each derivation thread had taken a file in order, and the one that finished file 1 took
    // the next at once; nothing else had started, and nothing starts after the stop.
    gated.gate->allow(1000);
    ASSERT_TRUE(eventually([] { return !platform::left_work_running(); }));
    const std::size_t threads = derivation_limits(jobs).threads;
    EXPECT_EQ(gated.gate->entered(), threads + 1);
    EXPECT_EQ(gated.test.keys.opened.derivations(), threads + 1);
    EXPECT_FALSE(service_saw(2)) << out;
    platform::clear_interrupt();
  }
}

TEST_F(KeyOpeningTest, AChosenPartOfTheWalletsOpensOnlyItsFiles) {
  for (const std::size_t jobs : kJobs) {
    SCOPED_TRACE(jobs);
    service.control("reset");
    GatedPass gated(service, dir.path(), jobs,
                    {.shard = Shard{.index = 2, .count = 2}, .described = "--shard 2/2"});
    gated.gate->allow(1000);
    ::testing::internal::CaptureStdout();
    const CheckinTally tally = perform_daily_checkins(gated.test.run);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(tally.checked_in, 3) << out;
    EXPECT_EQ(gated.gate->entered(), 3u);
    EXPECT_EQ(gated.test.keys.opened.derivations(), 3u);
    for (std::size_t i = 1; i <= kFiles; ++i) EXPECT_EQ(service_saw(i), i % 2 == 0) << i;
  }
}

TEST_F(KeyOpeningTest, ACheckOpensEveryFileAndSeveralAtOnce) {
  if (platform::usable_cores() < 2) GTEST_SKIP() << "one core: derivations one at a time";
  std::vector<PrivateKey> keys = test.run.load_all_keys();
  ASSERT_EQ(keys.size(), kFiles);
  // None let through: two derivations reach the gate together only on two threads.
  EXPECT_TRUE(gate->wait_entered(2)) << gate->entered();
  EXPECT_EQ(test.keys.opened.derivations(), 0u);
  gate->allow(1000);
  for (std::size_t i = 1; i <= kFiles; ++i) {
    SCOPED_TRACE(i);
    const PrivateKey& key = keys[i - 1];
    EXPECT_EQ(key.source, "密钥文件 " + std::to_string(i) + ".json");
    if (i == 3) {
      EXPECT_EQ(key.fault(), "密钥文件 3.json: 密码错误或文件已损坏");
    } else {
      EXPECT_EQ(key.fault(), "");
      EXPECT_EQ(eth::checksum_address(account_of(key).address), kDevAccounts[i].address);
    }
  }
  EXPECT_EQ(test.keys.opened.derivations(), kFiles);
  // A second reading of the same contents derives nothing again.
  for (const PrivateKey& key : test.run.load_all_keys()) EXPECT_TRUE(key.ready()) << key.source;
  EXPECT_EQ(gate->entered(), kFiles);
}

}  // namespace
}  // namespace tarnwick::testing
