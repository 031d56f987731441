/*
 * Runs local anvil nodes as child processes and drives them with the devnet's scripts and cast. An
 * AnvilChain owns a temporary folder and a ChildProcess, and counts as started once its log file
 * shows the listening line. deploy, mint and approve go through run_script, which turns a finished
 * script's output into one JSON object or an exception. cast_output uses run_command instead and
 * reports a failed run as a test expectation.
 */
#include "support/devnet.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/files.h"

namespace tarnwick::testing {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);

// Keeps the last `length` bytes: of 2500 bytes, those from 500 on. The cut ignores line and
// character borders.
std::string tail(const std::string& text, std::size_t length = 2000) {
  return text.size() <= length ? text : text.substr(text.size() - length);
}

// The bare name is looked up in PATH by execvp.
std::string node_path() { return std::filesystem::exists("/usr/bin/node") ? "/usr/bin/node" : "node"; }

std::string devnet_script(const char* name) { return std::string(TARNWICK_SOURCE_DIR "/devnet/") + name; }

// Runs a devnet script to its end; its last line on standard output is one JSON object.
nlohmann::json run_script(const std::string& what, std::vector<std::string> argv,
                          std::map<std::string, std::string> env = {}) {
  // The loop below waits for the exit in slices of 200 ms. Its real work is the pumping inside
  // wait_for_output: a script whose pipe filled up would block and never end.
  ChildProcess child(std::move(argv), {}, std::move(env));
  while (child.running()) child.wait_for_output("\x01\x02never", std::chrono::milliseconds(200));
  std::string output = child.output();
  int status = child.stop();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(fmt::format("{} failed: {}", what, tail(output)));
  }
  std::istringstream lines(output);
  std::optional<nlohmann::json> last;
  for (std::string line; std::getline(lines, line);) {
    // With exceptions off, a line that is not JSON gives a discarded value and is passed over.
    // Warnings share the buffer with the result, so the last line holding an object wins.
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) last = std::move(parsed);
  }
  if (!last) throw std::runtime_error(fmt::format("{} printed no JSON object: {}", what, tail(output)));
  return *last;
}

}  // namespace

AnvilChain::AnvilChain(AnvilOptions options) : options_(std::move(options)) {
  char dir_template[] = "/tmp/tarnwick-anvil-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable array.
  if (mkdtemp(dir_template) == nullptr) throw std::runtime_error("mkdtemp failed");
  log_dir_ = dir_template;
  // A port found free can be taken by someone else before anvil binds it: then anvil exits
  // at once and another port is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (start(free_port())) return;
    // Still running means the time limit passed, not that the port was taken; another port would
    // not help.
    if (process_->running()) break;
  }
  // The message is built first because log() reads from the folder removed below. That removal has
  // to happen here, since no destructor runs for an object whose constructor throws.
  std::string message = fmt::format("anvil did not start: {}", tail(log()));
  stop();
  std::filesystem::remove_all(log_dir_);
  throw std::runtime_error(message);
}

AnvilChain::~AnvilChain() {
  stop();
  // The overload with an error code does not throw on a failed removal, which in a destructor
  // would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(log_dir_, ignored);
}

// The shell serves only for the redirection: after -c, the first word becomes $0 (the log path)
// and the rest "$@", so no argument needs quoting. exec puts anvil in the shell's place, so
// process_ signals it directly. Each attempt truncates the log of the one before.
bool AnvilChain::start(int port) {
  port_ = port;
  rpc_url_ = fmt::format("http://127.0.0.1:{}", port);
  // anvil logs every request; a file, unlike a pipe nobody reads, never fills up and blocks it.
  std::vector<std::string> argv = {"/bin/sh",
                                   "-c",
                                   "exec \"$@\" >\"$0\" 2>&1",
                                   log_dir_ + "/anvil.log",
                                   anvil_path(),
                                   "--host",
                                   "127.0.0.1",
                                   "--port",
                                   std::to_string(port),
                                   "--chain-id",
                                   std::to_string(options_.chain_id),
                                   "--accounts",
                                   "10",
                                   "--mnemonic",
                                   std::string(kDevMnemonic)};
  if (options_.block_time_s)
    argv.insert(argv.end(), {"--block-time", fmt::format("{}", *options_.block_time_s)});
  if (options_.no_mining) argv.push_back("--no-mining");
  argv.insert(argv.end(), options_.extra_args.begin(), options_.extra_args.end());
  process_ = std::make_unique<ChildProcess>(std::move(argv));

  // The port is part of the line looked for, so only the listener asked for counts.
  std::string ready = fmt::format("Listening on 127.0.0.1:{}", port);
  auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (log().find(ready) != std::string::npos) return true;
    if (!process_->running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void AnvilChain::stop() {
  // process_ is kept, so a later running() answers false from the stored status and a second stop
  // sends no signal.
  if (process_) process_->stop(SIGTERM);
}

void AnvilChain::kill() {
  if (process_) process_->stop(SIGKILL);
}

bool AnvilChain::running() { return process_ && process_->running(); }

std::string AnvilChain::log() const { return read_file(log_dir_ + "/anvil.log"); }

std::string anvil_path() { return TARNWICK_SOURCE_DIR "/devnet/node_modules/.bin/anvil"; }

std::string cast_path() { return TARNWICK_SOURCE_DIR "/devnet/node_modules/.bin/cast"; }

std::string cast_output(std::vector<std::string> args) {
  args.insert(args.begin(), cast_path());
  const auto [status, output] = run_command(args);
  // EXPECT_EQ records the failure but lets the function go on; the result is then whatever "0x"
  // line there is, or empty.
  EXPECT_EQ(status, 0) << output;
  std::string line;
  for (std::size_t start = 0; start < output.size();) {
    // min turns npos into the text's end for a last line without a newline. With "warn\n0xab" the
    // ends are 4 and 9, and the start of 10 then ends the loop.
    const std::size_t end = std::min(output.find('\n', start), output.size());
    const std::string candidate = output.substr(start, end - start);
    if (candidate.rfind("0x", 0) == 0) line = candidate;
    start = end + 1;
  }
  return line;
}

std::string contracts_json_path() { return TARNWICK_BINARY_DIR "/devnet/contracts.json"; }

std::string source_path(std::string_view relative) {
  return std::string(TARNWICK_SOURCE_DIR "/") + std::string(relative);
}

nlohmann::json deploy(const std::string& rpc_url, const nlohmann::json& plan) {
  if (!std::filesystem::exists(contracts_json_path())) {
    throw std::runtime_error(contracts_json_path() + " is missing: build the target devnet_contracts");
  }
  // The plan travels as one argument; no shell is involved, so its quotes and braces need no
  // escaping.
  return run_script("deploy.js",
                    {node_path(), devnet_script("deploy.js"), rpc_url, contracts_json_path(), plan.dump()});
}

std::string mint(const std::string& rpc_url, const std::string& token, const std::string& to,
                 const std::string& amount) {
  // at() throws when the script's object has no "hash", so a missing hash cannot pass as an empty
  // one.
  return run_script("tx.js mint", {node_path(), devnet_script("tx.js"), rpc_url, "mint", token, to, amount})
      .at("hash")
      .get<std::string>();
}

std::string approve(const std::string& rpc_url, const std::string& token, const std::string& owner_key,
                    const std::string& spender, const std::string& amount) {
  return run_script("tx.js approve",
                    {node_path(), devnet_script("tx.js"), rpc_url, "approve", token, spender, amount},
                    {{"TARNWICK_DEVNET_KEY", owner_key}})
      .at("hash")
      .get<std::string>();
}

}  // namespace tarnwick::testing
