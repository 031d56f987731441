#include "runs/preflight.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chain/chain_client.h"
#include "chain/fee_reads.h"
#include "chain/fees.h"
#include "chain/network_settings.h"
#include "chain/units.h"
#include "console/bounded_json.h"
#include "console/logger.h"
#include "console/platform_text.h"
#include "console/safe_text.h"
#include "console/value_text.h"
#include "eth/address.h"
#include "net/proxy_display.h"
#include "net/shown_url.h"
#include "platform/files.h"
#include "platform/http.h"
#include "points/service.h"
#include "runs/proxy_assignment.h"
#include "runs/repeated_wallets.h"
#include "settings/key_account.h"
#include "settings/keys.h"
#include "settings/keystore_folder.h"
#include "settings/keystore_password.h"
#include "settings/wallet_store.h"
#include "text/mapped.h"

namespace tarnwick {
namespace {

constexpr std::uint64_t kSepoliaChainId = 11155111;

// The check's items as they are found: each written as its line at once, and counted by kind.
class CheckItems {
 public:
  void pass(const std::string& text) {
    logger.info(text);
    ++counts_.passed;
  }
  void warn(const std::string& text) {
    logger.warn(text);
    ++counts_.warned;
  }
  void fail(const std::string& text) {
    logger.error(text);
    ++counts_.failed;
  }
  const PreflightCounts& counts() const { return counts_; }

 private:
  PreflightCounts counts_;
};

// The settings as the runs read them: what that one reading found is all there is to say.
void check_settings(CheckItems& items, const SettingsFindings& findings) {
  for (const std::string& warning : findings.warnings) items.warn(warning);
  for (const std::string& fault : findings.faults) items.fail(fault);
  if (findings.faults.empty()) items.pass("配置完整有效");
}

// A file of plain keys that the group or others may read. wallets.json counts only while a
// record in it holds a key.
void check_plain_key_file(CheckItems& items, const NamedPath& file, bool wallet_store) {
  const std::string& path = file.written;
  struct stat info {};
  if (::stat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) == 0) return;
  if (wallet_store) {
    const LoadedWallets stored = load_wallets(file.path);
    const Json& records = stored.document;
    const bool holds_key =
        records.is_array() && std::any_of(records.begin(), records.end(), [](const Json& r) {
          return r.is_object() && r.contains("privateKey");
        });
    if (!holds_key) return;
  }
  items.warn(fmt::format("{} 存有明文私钥，权限为 {:04o}，其他用户可以读取（请执行 chmod 600 {}）",
                         safe_text(path), info.st_mode & 07777, safe_text(path)));
}

// The key folder open to others, and key files or a password file that others may read: an
// encrypted key is as strong as its password, and the password file holds that in clear.
void check_keystore_modes(CheckItems& items, const NamedPath& folder) {
  struct stat info {};
  const std::string shown = safe_text(folder.written);
  if (::stat(folder.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0)
    items.warn(fmt::format("密钥文件目录 {} 的权限为 {:04o}，不是 0700（请执行 chmod 700 {}）", shown,
                           info.st_mode & 07777, shown));
  for (const std::string& name : key_file_names(folder)) {
    const std::string path = folder.path + "/" + name;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
      items.warn(fmt::format("密钥文件 {} 的权限为 {:04o}，其他用户可以读取（请执行 chmod 600 {}）",
                             safe_text(name), info.st_mode & 07777, safe_text(folder.written + "/" + name)));
  }
  const std::optional<std::string> password_file = keystore_password_file();
  if (password_file && ::stat(password_file->c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      (info.st_mode & 077) != 0)
    items.warn(fmt::format("密码文件 {} 的权限为 {:04o}，其他用户可以读取（请执行 chmod 600 {}）",
                           safe_text(*password_file), info.st_mode & 07777, safe_text(*password_file)));
}

void check_keys(CheckItems& items, RunContext& run, const std::vector<PrivateKey>& keys) {
  const RunSettings& settings = run.settings();
  if (settings.keys.accounts_file) check_plain_key_file(items, *settings.keys.accounts_file, false);
  check_plain_key_file(items, {"wallets.json", run.files().wallets()}, true);
  if (settings.keys.keystore_folder) check_keystore_modes(items, *settings.keys.keystore_folder);
  if (keys.empty()) {
    if (settings.keys.keystore_folder)
      items.fail(
          fmt::format("密钥文件目录 {} 中没有密钥文件", safe_text(settings.keys.keystore_folder->written)));
    else
      items.fail(settings.keys.accounts_file
                     ? fmt::format("未找到私钥（请在 {} 或环境变量 PRIVATE_KEY_1..N 中配置）",
                                   safe_text(settings.keys.accounts_file->written))
                     : std::string("未找到私钥（请在环境变量 PRIVATE_KEY_1..N 中配置）"));
    return;
  }
  std::size_t good = 0;
  for (const PrivateKey& key : keys) {
    try {
      account_of(key);
      ++good;
    } catch (const std::exception& e) {
      items.fail(e.what());
    }
  }
  if (good == keys.size()) items.pass(fmt::format("私钥 {} 个，均可导出地址", keys.size()));
  // Kept, so each copy is worked in every run; where the copies are written says which line
  // or file to remove.
  for (const RepeatedWallet& repeated : find_repeated_wallets(keys)) {
    const auto source = [&](std::size_t position) { return safe_text(keys[position - 1].source); };
    items.warn(fmt::format("{}（{}）", repeated_wallet_text(repeated),
                           fmt::join(text::mapped(repeated.positions, source), "、")));
  }
}

// The CA bundle the environment names vouches for every HTTPS peer and proxy: a file that is
// not there, or holds no certificate, fails each of them, so it is an item of its own. A usable
// one is no item (the variables are often set for every program on a machine).
void check_ca_bundle(CheckItems& items) {
  const std::optional<platform::CaBundle> bundle = platform::ca_bundle_from_environment();
  if (!bundle) return;
  const std::string path = safe_text(bundle->path);
  const std::string given = fmt::format("（由环境变量 {} 指定）", bundle->variable);
  struct stat info {};
  if (::stat(bundle->path.c_str(), &info) != 0) {
    items.fail(fmt::format("CA 证书文件 {} {}{}", path, errno == ENOENT ? "不存在" : "无法读取", given));
    return;
  }
  if (S_ISDIR(info.st_mode) || ::access(bundle->path.c_str(), R_OK) != 0) {
    items.fail(
        fmt::format("CA 证书文件 {} {}{}", path, S_ISDIR(info.st_mode) ? "是目录" : "没有读取权限", given));
    return;
  }
  std::string content;
  try {
    content = platform::read_utf8_file(bundle->path);
  } catch (const std::exception&) {
    // Too large, or not text: no PEM bundle either way.
  }
  if (content.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    items.fail(fmt::format("CA 证书文件 {} 中没有 PEM 格式的证书{}", path, given));
}

// A failure's text for a line, and, for a certificate that could not be checked, where the CA
// certificates came from: the file and the variable that named it, or how to name one.
std::string fault_text(const std::exception& e) {
  const std::string text = safe_text(e.what());
  const auto* http = dynamic_cast<const platform::HttpError*>(&e);
  if (http == nullptr || !turns_on_ca_certificates(*http)) return text;
  if (const std::optional<platform::CaBundle> bundle = platform::ca_bundle_from_environment())
    return fmt::format("{}（CA 证书文件 {}，由环境变量 {} 指定）", text, safe_text(bundle->path),
                       bundle->variable);
  return text + "（按系统的 CA 证书检查；私有 CA 可用环境变量 CURL_CA_BUNDLE 或 SSL_CERT_FILE 指定）";
}

// The item for a proxy line left unused for a fault of the line itself: no proxy form, or a
// user name and password the proxy refused. Nothing for a proxy that did not answer.
std::optional<std::string> line_fault_text(std::size_t line, const std::optional<ProxyFault>& fault) {
  if (!fault) return std::nullopt;
  switch (fault->kind) {
    case ProxyFault::Kind::kUnrecognised:
      return fmt::format("代理第 {} 行无法识别", line);
    case ProxyFault::Kind::kCredentialsRefused:
      return fmt::format("代理第 {} 行认证失败（{}）", line, fault->answer);
    case ProxyFault::Kind::kUnusable:
      break;
  }
  return std::nullopt;
}

// One item per proxy line, each probed as the wallets that use it would probe it; the options
// of the first line (wallet 1's) serve the later items.
std::optional<RequestOptions> check_proxy_lines(CheckItems& items, const NetSettings& net,
                                                std::size_t lines) {
  std::optional<RequestOptions> first;
  for (std::size_t line = 1; line <= lines; ++line) {
    const std::string shown = proxy_display_text(get_active_proxy(net, line), line);
    try {
      // The item says it: the run's own fallback warning would only repeat it.
      std::optional<ProxyFault> unused;
      RequestOptions options = get_request_options(net, line, FallbackLine::kQuiet, &unused);
      if (options.proxies)
        items.pass(fmt::format("代理第 {} 行可用: {}", line, shown));
      else
        items.fail(
            line_fault_text(line, unused).value_or(fmt::format("代理第 {} 行不可用: {}", line, shown)));
      if (line == 1) first = std::move(options);
    } catch (const ProxyRequiredError& e) {
      items.fail(line_fault_text(line, e.fault()).value_or(fmt::format("代理第 {} 行: {}", line, e.what())));
    } catch (const std::exception& e) {
      items.fail(fmt::format("代理第 {} 行: {}", line, safe_text(e.what())));
    }
  }
  return first;
}

// The line each wallet keeps with per_wallet, as the next run would have it, one row a wallet;
// a row whose line is not the one position order gives is a warning (a wallet that moved with
// a key added before it keeps its exit address, but may share it now). Changes nothing.
void check_proxy_assignment(CheckItems& items, const RunContext& run, const std::vector<PrivateKey>& keys) {
  const NetSettings& net = run.settings().net;
  if (net.proxy_mode != ProxyMode::kPerWallet || keys.empty()) return;
  const std::vector<std::string> lines = proxy_lines(net);
  if (lines.empty()) return;
  const std::string file = safe_text(run.files().proxy_assignment());
  ProxyPlan plan;
  try {
    plan = planned_proxy_lines(run, keys, lines.size());
  } catch (const std::exception& e) {
    items.fail(safe_text(e.what()));
    return;
  }
  const bool kept = platform::path_exists(run.files().proxy_assignment());
  logger.info(kept ? fmt::format("代理分配（{}）:", file)
                   : fmt::format("代理分配文件 {} 尚不存在，第一次运行时按位置顺序分配:", file));
  const std::vector<std::optional<eth::Address>> addresses = addresses_of(keys);
  for (std::size_t p = 1; p <= keys.size(); ++p) {
    const std::size_t line = plan.lines[p - 1];
    if (line == 0) continue;  // a key without an address is among the key items
    const std::size_t by_position = (p - 1) % lines.size() + 1;
    const auto moved = std::find_if(plan.moved.begin(), plan.moved.end(),
                                    [&](const MovedWallet& m) { return m.position == p; });
    std::vector<std::string> notes;
    if (moved != plan.moved.end())
      notes.push_back(fmt::format("原分配的第 {} 行已不在代理文件中，运行时改用此行", moved->from));
    else if (kept && std::find(plan.added.begin(), plan.added.end(), p) != plan.added.end())
      notes.emplace_back("新钱包，运行时分配此行");
    if (line != by_position) notes.push_back(fmt::format("按位置顺序为第 {} 行", by_position));
    std::string row = fmt::format("钱包 {} {}: 代理第 {} 行 {}", p, short_address(*addresses[p - 1]), line,
                                  proxy_display_text(lines[line - 1]));
    for (std::size_t i = 0; i < notes.size(); ++i) row += (i == 0 ? "（" : "；") + notes[i];
    if (!notes.empty()) row += "）";
    if (line != by_position || moved != plan.moved.end())
      items.warn(row);
    else
      logger.info(row);
  }
}

// The options every later item uses, so the proxy is probed once; nothing when no call may be
// made (a required proxy that is not usable, or no usable time limit), so that no later item
// goes out another way than a run would.
std::optional<RequestOptions> check_proxy(CheckItems& items, const NetSettings& net) {
  if (net.proxy_mode == ProxyMode::kPerWallet) {
    if (const std::size_t lines = proxy_lines(net).size(); lines > 0)
      return check_proxy_lines(items, net, lines);
  }
  const std::optional<std::string> proxy = get_active_proxy(net, 0);
  try {
    std::optional<ProxyFault> unused;
    RequestOptions options = get_request_options(net, 0, FallbackLine::kQuiet, &unused);
    if (!proxy)
      items.pass("未配置代理，直接连接");
    else if (options.proxies)
      items.pass(fmt::format("代理可用: {}", proxy_display_text(proxy)));
    else
      items.fail(
          line_fault_text(1, unused).value_or(fmt::format("代理不可用: {}", proxy_display_text(proxy))));
    return options;
  } catch (const ProxyRequiredError& e) {
    items.fail(line_fault_text(1, e.fault()).value_or(e.what()));
    return std::nullopt;
  } catch (const std::exception& e) {
    items.fail(safe_text(e.what()));
    return std::nullopt;
  }
}

struct Contract {
  const char* key;
  const Checked<eth::Address>& address;
};

struct Network {
  const char* name;
  const char* label;
  const NetworkSettings& settings;
  std::vector<Contract> contracts;
};

void check_code(CheckItems& items, ChainClient& client, const Network& network, const Contract& contract) {
  const char* key = contract.key;
  std::string address;
  try {
    address = eth::checksum_address(contract.address.get());
  } catch (const std::exception&) {
    return;  // already named among the settings
  }
  try {
    const Json code = client.request("eth_getCode", Json::array({address, "latest"}));
    if (code.is_string() && code.get<std::string>().size() > 2)
      items.pass(fmt::format("networks.{}.{} 有合约代码: {}", network.name, key, address));
    else
      items.fail(fmt::format("networks.{}.{} 处没有合约代码: {}", network.name, key, address));
  } catch (const std::exception& e) {
    items.fail(fmt::format("networks.{}.{} 的合约代码读取失败: {}", network.name, key, fault_text(e)));
  }
}

// The node's gas price against the latest block's base fee (a price below it gets every send
// refused) and against the configured bound (above it, every transaction stops unsigned).
void check_gas_price(CheckItems& items, ChainClient& client, const Network& network) {
  eth::uint256 price;
  try {
    price = client.gas_price();
  } catch (const std::exception& e) {
    items.fail(fmt::format("{} 燃料价格读取失败: {}", network.label, fault_text(e)));
    return;
  }
  std::optional<eth::uint256> base_fee;
  try {
    const Json block = client.request("eth_getBlockByNumber", Json::array({"latest", false}));
    if (const Json* fee = member(block, "baseFeePerGas"))
      base_fee = quantity_result("eth_getBlockByNumber", *fee);
  } catch (const std::exception&) {
    // A node that cannot say has no base fee to compare with.
  }
  const std::string shown = fmt::format("{} 燃料价格 {} gwei", network.label, gwei_text(price));
  std::optional<double> cap;
  try {
    cap = network.settings.max_gas_price_gwei.get();
  } catch (const std::exception&) {
    // Refused at start-up already.
  }
  if (base_fee && price < *base_fee)
    items.fail(
        fmt::format("{}，低于最新区块的基础费用 {} gwei：节点会拒绝每笔交易", shown, gwei_text(*base_fee)));
  else if (cap && price > truncated_units(*cap * 1e9))
    items.warn(fmt::format("{}，高于配置项 {} 的 {} gwei：交易会在签名前失败", shown,
                           network.settings.max_gas_price_setting, float_text(*cap)));
  else
    items.pass(shown);
}

// What a type-2 transaction would pay on this network now: the latest base fee, the tip and
// where it came from, and the cap against the configured bound. A node whose blocks have no
// base fee fails every type-2 transaction before it is signed.
void check_fee_market(CheckItems& items, ChainClient& client, const Network& network) {
  std::variant<Eip1559Fees, NoEip1559Fees> chosen;
  try {
    chosen = choose_eip1559_fees(read_fee_market(client));
  } catch (const std::exception& e) {
    items.fail(fmt::format("{} 基础费用读取失败: {}", network.label, fault_text(e)));
    return;
  }
  const std::string& setting = network.settings.tx_type_setting;
  if (const auto* none = std::get_if<NoEip1559Fees>(&chosen)) {
    items.fail(*none == NoEip1559Fees::kNoBaseFee
                   ? fmt::format("{} 节点不支持 EIP-1559（最新区块没有 baseFeePerGas），请把配置项 {} 设为 "
                                 "\"legacy\"",
                                 network.label, setting)
                   : fmt::format("{} 节点给出的基础费用使最高燃料价格超出 256 位", network.label));
    return;
  }
  const Eip1559Fees& fees = std::get<Eip1559Fees>(chosen);
  const char* source = fees.tip_source == TipSource::kNode         ? ""
                       : fees.tip_source == TipSource::kFeeHistory ? "（取自近期区块）"
                                                                   : "（节点未给出，按 1 gwei）";
  const std::string shown = fmt::format(
      "{} 基础费用 {} gwei，小费 {} gwei{}，最高燃料价格 {} gwei", network.label, gwei_text(fees.base_fee),
      gwei_text(fees.max_priority_fee_per_gas), source, gwei_text(fees.max_fee_per_gas));
  std::optional<double> cap;
  try {
    cap = network.settings.max_gas_price_gwei.get();
  } catch (const std::exception&) {
    // Refused at start-up already.
  }
  if (cap && fees.max_fee_per_gas > truncated_units(*cap * 1e9))
    items.warn(fmt::format("{}，高于配置项 {} 的 {} gwei：交易会在签名前失败", shown,
                           network.settings.max_gas_price_setting, float_text(*cap)));
  else
    items.pass(shown);
}

// What an endpoint answered to eth_chainId: the client and the id, when it answered.
struct ChainAnswer {
  std::optional<ChainClient> client;
  std::optional<std::uint64_t> id;
};

// The chain id `endpoint` answers, judged against the settings, and for a fallback against
// `chain_id` (the chain's id as a run takes it: the primary's answer, or the first fallback's
// when the primary gave none), whose fallbacks of another id a run never uses.
// `label` names the endpoint: "Sepolia 节点", or a fallback with its address ("Sepolia 备用节点
// http://…"), after which (or after its "/…") a space comes before the Chinese that follows.
ChainAnswer check_chain_id(CheckItems& items, const RequestOptions& options, const Network& network,
                           const std::string& endpoint, const std::string& label,
                           std::optional<std::uint64_t> chain_id = std::nullopt) {
  const bool spaced = static_cast<unsigned char>(label.back()) < 0x80 || label.ends_with("/…");
  const std::string subject = spaced ? label + " " : label;
  ChainAnswer answer;
  try {
    answer.client.emplace(endpoint, options);
    answer.id = answer.client->chain_id();
  } catch (const std::exception& e) {
    items.fail(fmt::format("{}不可用: {}", subject, fault_text(e)));
    return {};
  }
  const std::uint64_t id = *answer.id;
  // A chain id the settings could not give is among the settings' faults already.
  const std::optional<std::uint64_t> wanted =
      network.settings.chain_id.failure() ? std::nullopt : network.settings.chain_id.get();
  if (wanted && *wanted != id) {
    items.fail(fmt::format("{}的链 ID 为 {}，与配置项 {} 的 {} 不符", subject, id,
                           network.settings.chain_id_setting, *wanted));
  } else if (!wanted && chain_id && *chain_id != id) {
    items.fail(foreign_fallback_text(endpoint, id, network.label, *chain_id));
  } else if (std::string_view(network.name) == "sepolia" && id != kSepoliaChainId) {
    items.warn(fmt::format("{}的链 ID 为 {}，不是 Sepolia 的 {}", subject, id, kSepoliaChainId));
  } else {
    items.pass(fmt::format("{}可用，链 ID {}", subject, id));
  }
  return answer;
}

void check_network(CheckItems& items, const RequestOptions& options, const Network& network) {
  std::string rpc;
  try {
    rpc = network.settings.rpc.get();
  } catch (const std::exception& e) {
    items.fail(fmt::format("{} 节点不可用: {}", network.label, safe_text(e.what())));
    return;
  }
  ChainAnswer primary = check_chain_id(items, options, network, rpc, fmt::format("{} 节点", network.label));
  // Fallbacks the settings could not give are among the settings' faults already.
  if (!network.settings.rpc_fallbacks.failure()) {
    std::optional<std::uint64_t> chain_id = primary.id;
    for (const std::string& fallback : network.settings.rpc_fallbacks.get()) {
      const ChainAnswer answer =
          check_chain_id(items, options, network, fallback,
                         fmt::format("{} 备用节点 {}", network.label, shown_url(fallback)), chain_id);
      if (!chain_id) chain_id = answer.id;
    }
  }
  if (!primary.client) return;
  if (network.settings.tx_type == TxType::kEip1559)
    check_fee_market(items, *primary.client, network);
  else
    check_gas_price(items, *primary.client, network);
  for (const Contract& contract : network.contracts) check_code(items, *primary.client, network, contract);
}

void check_points_service(CheckItems& items, const PointsSettings& points, const RequestOptions& options,
                          platform::PseudoRandom& random) {
  try {
    const std::string url = points.api_base.get() + "/health";
    const platform::HttpResponse response = with_program_text([&] {
      platform::HttpClient client;
      return client.get(url, api_headers(points, random), http_options(options));
    });
    if (response.status >= 200 && response.status < 300)
      items.pass(fmt::format("积分服务可用: {}", shown_url(url)));
    else
      items.fail(fmt::format("积分服务 /health 返回状态码 {}", response.status));
  } catch (const std::exception& e) {
    items.fail(fmt::format("积分服务不可用: {}", fault_text(e)));
  }
}

// A pass that starts again within a minute sends transactions and writes the log without a
// pause worth the name; the settings allow it, the operator is told.
void check_interval(CheckItems& items, const DelaySettings& delays) {
  if (delays.auto_run_interval_hours.failure()) return;  // already named among the settings
  const double hours = delays.auto_run_interval_hours.get();
  if (hours > 0 && hours < 1.0 / 60)
    items.warn(
        fmt::format("配置项 runtime.auto_run_interval_hours 为 {} 小时，不到一分钟：循环将几乎不停地重复",
                    float_text(hours)));
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  return a == b;
}

// The accounts file named as the proxy file would hand the first private key to the HTTP
// client as a proxy address.
void check_files_apart(CheckItems& items, const NetSettings& net, const std::optional<NamedPath>& accounts) {
  if (!net.proxy_file || !accounts) return;
  if (same_file(net.proxy_file->path, accounts->path))
    items.fail("配置项 files.proxy 与 files.accounts 指向同一个文件：代理文件里不应有私钥");
}

}  // namespace

PreflightCounts run_preflight_check(RunContext& run) {
  const RunSettings& settings = run.settings();
  const ChainSettings& chain = settings.chain;
  CheckItems items;
  check_settings(items, settings.findings);
  const std::vector<PrivateKey> keys = run.load_all_keys();
  check_keys(items, run, keys);
  check_files_apart(items, settings.net, settings.keys.accounts_file);
  check_interval(items, settings.delays);
  check_ca_bundle(items);
  const std::optional<RequestOptions> options = check_proxy(items, settings.net);
  check_proxy_assignment(items, run, keys);
  if (!options) {
    items.fail("未检查 RPC 节点、合约与积分服务：没有可用的请求方式");
    return items.counts();
  }
  check_network(items, *options, {"sepolia", "Sepolia", chain.sepolia, {{"bridge", chain.bridge}}});
  check_network(items, *options,
                {"sova", "Sova", chain.sova, {{"wbtc", chain.wbtc}, {"deposit", chain.deposit}}});
  check_points_service(items, settings.points, *options, run.random());
  return items.counts();
}

}  // namespace tarnwick
