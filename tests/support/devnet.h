// Local chains for tests: anvil nodes, raw JSON-RPC to inspect them, and the test contracts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

class ChildProcess;

/// One of anvil's dev accounts; `private_key` is 64 hex digits after "0x". Public test keys.
struct DevAccount {
  std::string_view address;  // EIP-55
  std::string_view private_key;
};

/// The mnemonic every AnvilChain derives its dev accounts from, so they are the same each run.
inline constexpr std::string_view kDevMnemonic =
    "test test test test test test test test test test test junk";

/// Dev accounts 0..9 of kDevMnemonic, each funded with 10000 ETH on a fresh chain. Account 0
/// deploys the contracts (`deploy`) and signs mints by default (`mint`).
inline constexpr std::array<DevAccount, 10> kDevAccounts = {{
    {"0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266",
     "0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80"},
    {"0x70997970C51812dc3A010C7d01b50e0d17dc79C8",
     "0x59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d"},
    {"0x3C44CdDdB6a900fa2b585dd299e03d12FA4293BC",
     "0x5de4111afa1a4b94908f83103eb1f1706367c2e68ca870fc3fb9a804cdab365a"},
    {"0x90F79bf6EB2c4f870365E785982E1f101E93b906",
     "0x7c852118294e51e653712a81e05800f419141751be58f605c371e15141b007a6"},
    {"0x15d34AAf54267DB7D7c367839AAf71A00a2C6A65",
     "0x47e179ec197488593b187f80a00eb0da91f1b9d0b13f8733639f19c30a34926a"},
    {"0x9965507D1a55bcC2695C58ba16FB37d819B0A4dc",
     "0x8b3a350cf5c34c9194ca85829a2df0ec3153be0318b5e2d3348e872092edffba"},
    {"0x976EA74026E726554dB657fA54763abd0C3a0aa9",
     "0x92db14e403b83dfe3df233f83dfa3a0d7096f21ca9b0d6d6b8d88b2b4ec1564e"},
    {"0x14dC79964da2C08b23698B3D3cc7Ca32193d9955",
     "0x4bbbf85ce3377467afe5d46f804f221813b2bb87f24d81f60f1fcdbf7cbf4356"},
    {"0x23618e81E3f5cdF7f54C3d65f7FBc0aBf5B21E8f",
     "0xdbda1821b80551c9d65939329250298aa3472ba22feea921c0cf5d620ea67b97"},
    {"0xa0Ee7A142d267C1f36714E4a8F75612F20a79720",
     "0x2a871d0798f97d79848a013d4936a73bf4cc922c825d33c1cf7073dff6d409c6"},
}};

inline constexpr std::uint64_t kSepoliaChainId = 11155111;
/// Stands for Sova's chain id in tests; any id other than Sepolia's would do.
inline constexpr std::uint64_t kSovaChainId = 120893;

/// How an AnvilChain mines. By default every transaction is mined at once into its own block.
struct AnvilOptions {
  std::uint64_t chain_id = kSepoliaChainId;
  /// Mine a block every this many seconds (fractions allowed) instead of on each transaction.
  std::optional<double> block_time_s = std::nullopt;
  /// Mine only when asked (evm_mine, anvil_mine); sent transactions stay pending meanwhile.
  bool no_mining = false;
  /// Further anvil arguments, e.g. {"--gas-price", "7"}.
  std::vector<std::string> extra_args = {};
};

/// An anvil node on 127.0.0.1 and a free port, with kDevAccounts funded. Ready when the
/// constructor returns; stopped by the destructor. Its log goes to a private temporary file.
class AnvilChain {
 public:
  /// Starts anvil and waits until it listens; throws with the log's tail if it does not.
  explicit AnvilChain(AnvilOptions options = {});
  ~AnvilChain();
  AnvilChain(const AnvilChain&) = delete;
  AnvilChain& operator=(const AnvilChain&) = delete;

  /// "http://127.0.0.1:<port>".
  const std::string& rpc_url() const { return rpc_url_; }
  std::uint64_t chain_id() const { return options_.chain_id; }
  int port() const { return port_; }
  /// Ends anvil with SIGTERM and waits for it; harmless when already ended.
  void stop();
  /// Ends anvil at once with SIGKILL, as when a node dies in the middle of a request.
  void kill();
  bool running();
  /// Everything anvil wrote so far (for failure messages).
  std::string log() const;

 private:
  bool start(int port);
  AnvilOptions options_;
  int port_ = 0;
  std::string rpc_url_;
  std::string log_dir_;
  std::unique_ptr<ChildProcess> process_;
};

/// An error object in a JSON-RPC reply; what() is its message.
class RpcError : public std::runtime_error {
 public:
  RpcError(int code, const std::string& message, nlohmann::json data);
  int code() const { return code_; }
  /// The error's `data` member (for a revert: the return data as hex text), or null.
  const nlohmann::json& data() const { return data_; }

 private:
  int code_;
  nlohmann::json data_;
};

/// One JSON-RPC 2.0 request by HTTP POST, straight through libcurl and never through a proxy.
/// Returns the reply's `result` (null included); throws RpcError for an error reply and
/// std::runtime_error for a transport failure or a malformed reply.
nlohmann::json rpc_call(const std::string& url, const std::string& method,
                        nlohmann::json params = nlohmann::json::array());

/// "0x" and the lower-case hex digits of `value` ("0x0" for 0): a JSON-RPC quantity.
std::string to_quantity(std::uint64_t value);
/// The value of a JSON-RPC quantity text; throws for anything else or above 64 bits.
std::uint64_t from_quantity(const nlohmann::json& quantity);

/// Every transaction of every block from 0 to the latest, in block order, as full objects
/// (eth_getBlockByNumber with full transactions).
std::vector<nlohmann::json> all_transactions(const std::string& url);

/// eth_call against the latest block, from `from` when given; returns the return data's hex
/// text. A revert is an RpcError.
std::string eth_call(const std::string& url, const std::string& to, const std::string& data,
                     const std::string& from = {});

/// A 32-byte ABI word (64 hex digits, no prefix) holding `value`.
std::string abi_word(std::uint64_t value);
/// A 32-byte ABI word holding the address `address` ("0x" and 40 hex digits, any case).
std::string abi_word(std::string_view address);

/// Path of the anvil and cast programs installed in devnet/node_modules.
std::string anvil_path();
std::string cast_path();
/// Runs cast with `args` and returns the last line of its output that starts with "0x" (cast
/// may print warnings in the same buffer); a run that fails is a test failure.
std::string cast_output(std::vector<std::string> args);
/// Path of the compiled test contracts in the build tree (target devnet_contracts).
std::string contracts_json_path();
/// Path of a file of the source tree, e.g. "config/config.example.json".
std::string source_path(std::string_view relative);

/// Deploys the contracts `plan` names (see devnet/deploy.js; e.g. {"portal":{}, "wbtc":
/// {"decimals":8}, "vault":{"token":"wbtc","accepted":4}}) from dev account 0, each mined
/// before the next, and returns name -> EIP-55 address. Needs a chain that mines: on a
/// no-mining chain, switch evm_setAutomine on around it. Throws with node's output on failure.
nlohmann::json deploy(const std::string& rpc_url, const nlohmann::json& plan);

/// Mints `amount` token units (decimal digits) of `token` to `to`, signed by dev account 0;
/// returns the mined transaction's hash.
std::string mint(const std::string& rpc_url, const std::string& token, const std::string& to,
                 const std::string& amount);

/// Sets the allowance of `spender` over the tokens of the owner of `owner_key` to `amount`
/// units (decimal digits); returns the mined transaction's hash. The key travels to the
/// script in its environment, not on its command line.
std::string approve(const std::string& rpc_url, const std::string& token, const std::string& owner_key,
                    const std::string& spender, const std::string& amount);

}  // namespace tarnwick::testing
