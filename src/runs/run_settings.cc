#include "runs/run_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "console/value_text.h"
#include "eth/address.h"
#include "platform/url_host.h"
#include "runs/countdown.h"
#include "runs/random_pause.h"
#include "settings/config.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

// The values whose fault refuses start-up, in the order start-up names the first of them. They
// guard what a transaction is signed for and may cost, whether a call may leave without the
// proxy, and where keys come from: a value that cannot be one must not quietly leave its guard
// off for a run.
enum class Guard {
  kSepoliaChainId,
  kSovaChainId,
  kSepoliaGasPrice,
  kSovaGasPrice,
  kSepoliaTxType,
  kSovaTxType,
  kProxyRequired,
  kMaxFee,
  kProxyMode,
  kRpcRetries,
  kBatchReads,
  kScryptCost,
  kKeyFolder,
  kParallelWallets,
};

// A value as a start-up error shows it: short primitives as written, anything else by type.
std::string shown_value(const Json& value) {
  const std::string shown = value.is_primitive() ? value.dump() : value.type_name();
  return shown.size() <= 80 ? shown : value.type_name();
}

// One pass over the document. Every value that a run may fail on is read through value(), so
// that its failure is both kept for the run and named among the findings; one that refuses
// start-up is named as the refusal too.
class Reader {
 public:
  Reader(const Json& document, const RunFiles& files) : document_(document), files_(files) {}

  const Json& document() const { return document_; }
  const RunFiles& files() const { return files_; }
  const Json* find(std::initializer_list<std::string_view> path) const { return find_in(document_, path); }
  const Json& require(std::initializer_list<std::string_view> path) const {
    return require_in(document_, path);
  }

  template <class T, class Read>
  Checked<T> value(Read&& read, std::optional<Guard> guard = std::nullopt) {
    Checked<T> checked = Checked<T>::capture(std::forward<Read>(read));
    if (const std::string* failure = checked.failure()) {
      fault(*failure);
      if (guard) refuse(*guard, *failure);
    }
    return checked;
  }

  // Start-up names the first refusal in Guard's order, whatever the order of reading.
  void refuse(Guard guard, const std::string& text) {
    if (!refusal_ || guard < refusal_->first) refusal_.emplace(guard, text);
  }

  // Several values can fall back on one setting (the deposit contract, api_base): its fault is
  // named once.
  void fault(const std::string& text) { add(findings_.faults, text); }
  void warn(const std::string& text) { add(findings_.warnings, text); }

  SettingsFindings findings() && {
    if (refusal_) findings_.refusal = std::move(refusal_->second);
    return std::move(findings_);
  }

 private:
  static void add(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
  }
  const Json& document_;
  const RunFiles& files_;
  SettingsFindings findings_;
  std::optional<std::pair<Guard, std::string>> refusal_;
};

std::optional<std::string> text_setting(const Reader& reader, std::initializer_list<std::string_view> path) {
  if (const Json* value = reader.find(path); value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

std::string runtime_text(const Reader& reader, std::string_view key, std::string fallback) {
  return text_setting(reader, {"runtime", key}).value_or(std::move(fallback));
}

bool runtime_flag(const Reader& reader, std::string_view key, bool fallback) {
  const Json* value = reader.find({"runtime", key});
  return value == nullptr ? fallback : truth_value(*value);
}

// files.<key> as a path; a run treats anything but a non-empty text as no file at all, which
// is worth a word, since the operator surely meant one.
std::optional<NamedPath> named_file(const Reader& reader, std::string_view key) {
  const std::optional<std::string> written = text_setting(reader, {"files", key});
  if (!written) return std::nullopt;
  return reader.files().named(*written);
}

std::optional<NamedPath> file_setting(Reader& reader, std::string_view key, std::string_view without) {
  std::optional<NamedPath> path = named_file(reader, key);
  if (!path || path->written.empty())
    reader.warn(fmt::format("配置项 files.{} 不是非空文本，{}", key, without));
  return path;
}

// The example settings name their services under .invalid, a name that never resolves: a
// document still holding one has not been filled in, and saying so beats "could not resolve".
std::string filled_in(std::string url, std::string_view name, std::string_view what) {
  // The host as libcurl, which makes the calls, reads it; host names know no letter case.
  std::string host = text::ascii_lower(platform::url_host(url).value_or(""));
  if (host.ends_with('.')) host.pop_back();
  if (host == "invalid" || host.ends_with(".invalid"))
    throw std::invalid_argument(fmt::format("配置项 {} 仍是示例中的地址，请填写实际的{}", name, what));
  return url;
}

NetSettings net_settings(Reader& reader) {
  NetSettings net;
  net.timeout_s = reader.value<std::int64_t>([&] {
    const std::int64_t seconds =
        whole_number(reader.require({"runtime", "request_timeout_s"}), "runtime.request_timeout_s");
    // No call goes out without a limit, so a run could make none at all.
    if (seconds < 1) throw std::invalid_argument("配置项 runtime.request_timeout_s 应为不小于 1 的整数");
    return seconds;
  });
  net.proxy_file = file_setting(reader, "proxy", "不使用代理");
  // Its type is checked, so that a typo ("yes", "true" in quotes) cannot quietly leave the
  // guard off.
  if (const Json* required = reader.find({"runtime", "proxy_required"})) {
    if (required->is_boolean())
      net.proxy_required = required->get<bool>();
    else
      reader.refuse(Guard::kProxyRequired, "配置项 runtime.proxy_required 应为 true 或 false");
  }
  // A JSON integer only: "3", true or 1.5 read as a count would be a guess at what was meant,
  // and a resent claim or transaction is what the count decides on.
  net.retries = reader.value<std::int64_t>(
      [&]() -> std::int64_t {
        const Json* value = reader.find({"runtime", "rpc_retries"});
        if (value == nullptr || value->is_null()) return 0;
        if (value->is_number_unsigned() && value->get<std::uint64_t>() <= INT64_MAX)
          return value->get<std::int64_t>();
        throw std::invalid_argument("配置项 runtime.rpc_retries 应为不小于 0 的整数");
      },
      Guard::kRpcRetries);
  if (const Json* mode = reader.find({"runtime", "proxy_mode"})) {
    if (*mode == "per_wallet")
      net.proxy_mode = ProxyMode::kPerWallet;
    else if (*mode != "first")
      reader.refuse(Guard::kProxyMode, "配置项 runtime.proxy_mode 应为 \"first\" 或 \"per_wallet\"");
  }
  net.health_url = reader.value<std::string>(
      [&] { return filled_in(api_base_text(reader.document()), "api_base", "积分服务地址") + "/health"; });
  net.ip_echo_url = runtime_text(reader, "ip_echo_url", net.ip_echo_url);
  return net;
}

[[noreturn]] void wrong_type(std::string_view name, std::string_view wanted, const Json& value) {
  throw std::runtime_error(fmt::format("配置项 {} 应为{}，实际为 {}", name, wanted, value.type_name()));
}

std::string network_text(const Reader& reader, std::string_view network, std::string_view key) {
  const Json& value = reader.require({"networks", network, key});
  if (!value.is_string())
    throw std::runtime_error(
        fmt::format("配置项 networks.{}.{} 应为文本，实际为 {}", network, key, value.type_name()));
  return value.get<std::string>();
}

// An optional fee bound: absent or null for none, else a number above 0. It guards what a node
// may make a transaction cost, so a bound that cannot be one refuses start-up rather than
// leave every fee unbounded.
std::optional<double> positive_bound(const Json* value, std::string_view name, std::string_view unit) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  const std::optional<double> bound = positive_decimal(*value);
  if (!bound)
    throw std::runtime_error(fmt::format("配置文件格式错误: {} 应为大于 0 的数（{}），实际为 {}", name, unit,
                                         shown_value(*value)));
  return bound;
}

NetworkSettings network_settings(Reader& reader, std::string_view network) {
  NetworkSettings settings;
  settings.name = network;
  settings.rpc = reader.value<std::string>([&] {
    return filled_in(network_text(reader, network, "rpc"), fmt::format("networks.{}.rpc", network),
                     "节点地址");
  });
  settings.rpc_fallbacks = reader.value<std::vector<std::string>>([&] {
    std::vector<std::string> urls;
    const Json* value = reader.find({"networks", network, "rpc_fallbacks"});
    if (value == nullptr || value->is_null()) return urls;
    const std::string name = fmt::format("networks.{}.rpc_fallbacks", network);
    if (!value->is_array()) wrong_type(name, "地址文本的数组", *value);
    for (const Json& url : *value) {
      if (!url.is_string()) wrong_type(name + " 的元素", "地址文本", url);
      const std::string& text = url.get_ref<const std::string&>();
      if (!text.starts_with("http://") && !text.starts_with("https://"))
        throw std::invalid_argument(fmt::format("配置项 {} 的地址应以 http:// 或 https:// 开头", name));
      urls.push_back(text);
    }
    return urls;
  });
  settings.chain_id_setting = fmt::format("networks.{}.chain_id", network);
  // The chain id guards what every transaction is signed for, so a value that could not be one
  // refuses start-up instead of letting the run sign for whatever a node says.
  const bool sepolia = network == "sepolia";
  settings.chain_id = reader.value<std::optional<std::uint64_t>>(
      [&]() -> std::optional<std::uint64_t> {
        const Json* wanted = reader.find({"networks", network, "chain_id"});
        if (wanted == nullptr || wanted->is_null()) return std::nullopt;
        const std::optional<std::uint64_t> id = positive_chain_id(*wanted);
        if (!id)
          throw std::runtime_error(fmt::format("配置文件格式错误: {} 应为正整数（链 ID），实际为 {}",
                                               settings.chain_id_setting, shown_value(*wanted)));
        return id;
      },
      sepolia ? Guard::kSepoliaChainId : Guard::kSovaChainId);
  settings.max_gas_price_setting = fmt::format("networks.{}.max_gas_price_gwei", network);
  settings.max_gas_price_gwei = reader.value<std::optional<double>>(
      [&] {
        return positive_bound(reader.find({"networks", network, "max_gas_price_gwei"}),
                              settings.max_gas_price_setting, "gwei");
      },
      sepolia ? Guard::kSepoliaGasPrice : Guard::kSovaGasPrice);
  // What every transaction of the network is signed as: a misspelt type must not quietly
  // leave the network on the other one.
  settings.tx_type_setting = fmt::format("networks.{}.tx_type", network);
  if (const Json* type = reader.find({"networks", network, "tx_type"})) {
    if (*type == "eip1559")
      settings.tx_type = TxType::kEip1559;
    else if (*type != "legacy")
      reader.refuse(sepolia ? Guard::kSepoliaTxType : Guard::kSovaTxType,
                    fmt::format("配置项 {} 应为 \"legacy\" 或 \"eip1559\"", settings.tx_type_setting));
  }
  return settings;
}

Checked<eth::Address> network_contract(Reader& reader, std::string_view network, std::string_view key) {
  return reader.value<eth::Address>([&] {
    return contract_address(reader.require({"networks", network, key}),
                            fmt::format("networks.{}.{}", network, key));
  });
}

Checked<std::chrono::milliseconds> receipt_timeout(Reader& reader) {
  return reader.value<std::chrono::milliseconds>([&] {
    const Json* setting = reader.find({"runtime", "receipt_timeout_s"});
    if (setting == nullptr || setting->is_null()) return std::chrono::milliseconds{180'000};
    const double seconds = decimal_number(*setting, "runtime.receipt_timeout_s");
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
      throw std::invalid_argument(fmt::format("配置项 runtime.receipt_timeout_s 无效: {}", setting->dump()));
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
  });
}

// contracts.deposit.<key> when it counts as set (true by its truth value), else nullptr. Fails
// when contracts or contracts.deposit is there but no object; an absent level is an empty one.
const Json* deposit_override(const Reader& reader, std::string_view key) {
  const Json* contracts = reader.find({"contracts"});
  if (contracts == nullptr) return nullptr;
  if (!contracts->is_object()) wrong_type("contracts", "对象", *contracts);
  auto deposit = contracts->find("deposit");
  if (deposit == contracts->end()) return nullptr;
  if (!deposit->is_object()) wrong_type("contracts.deposit", "对象", *deposit);
  auto found = deposit->find(key);
  if (found == deposit->end() || !truth_value(*found)) return nullptr;
  return &*found;
}

Checked<eth::Address> deposit_contract(Reader& reader, std::string_view key) {
  return reader.value<eth::Address>([&] {
    if (const Json* value = deposit_override(reader, key))
      return contract_address(*value, fmt::format("contracts.deposit.{}", key));
    return contract_address(reader.require({"networks", "sova", "deposit"}), "networks.sova.deposit");
  });
}

DepositSettings deposit_settings(Reader& reader) {
  DepositSettings deposit;
  deposit.min_wbtc = reader.value<double>([&] {
    return decimal_number(reader.require({"runtime", "min_deposit_wbtc"}), "runtime.min_deposit_wbtc");
  });
  deposit.spender = deposit_contract(reader, "spender");
  deposit.address = deposit_contract(reader, "address");
  deposit.receiver = reader.value<std::optional<eth::Address>>([&]() -> std::optional<eth::Address> {
    const Json* value = deposit_override(reader, "receiver");
    // A receiver that is no address is ignored: the wallet itself receives.
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::optional<eth::Address> address = eth::parse_address(value->get_ref<const std::string&>());
    if (!address) return std::nullopt;
    // The zero address is an address, but whatever is deposited for it is gone for good.
    if (*address == eth::Address{})
      throw AddressSettingError("配置项 contracts.deposit.receiver 是零地址，请填写接收地址或删除此项");
    return address;
  });
  deposit.signature = reader.value<std::string>([&] {
    const Json* value = deposit_override(reader, "signature");
    if (value == nullptr) return std::string();
    if (!value->is_string()) wrong_type("contracts.deposit.signature", "文本", *value);
    return value->get<std::string>();
  });
  deposit.skip_call = runtime_flag(reader, "skip_call_on_deposit", false);
  deposit.silent_errors = runtime_flag(reader, "silent_deposit_errors", true);
  return deposit;
}

double range_end(const Json& range, const char* end, std::string_view setting) {
  auto value = range.find(end);
  if (value == range.end() || !value->is_number())
    throw std::runtime_error(fmt::format("配置项 runtime.{} 的 {} 不是数字", setting, end));
  return value->get<double>();
}

PauseSetting pause_setting(Reader& reader, std::string name) {
  PauseSetting pause{std::move(name), {}};
  pause.range = reader.value<PauseRange>([&] {
    const Json* range = reader.find({"runtime", pause.name});
    if (range == nullptr || !range->is_object())
      throw std::runtime_error(fmt::format("配置项 runtime.{} 不是含 min 和 max 的对象", pause.name));
    const double min = range_end(*range, "min", pause.name);
    return PauseRange{min, range_end(*range, "max", pause.name)};
  });
  // Each pause is drawn anew, and only a draw that comes out unusable fails: a run may go
  // far before it meets one, so the range is named now.
  if (const PauseRange* range = pause.range.failure() ? nullptr : &pause.range.get())
    if (const std::optional<std::string> fault = pause_range_fault(*range, pause.name)) reader.fault(*fault);
  return pause;
}

// A pause in whole milliseconds, which no run can take below 0.
Checked<std::int64_t> pause_ms(Reader& reader, std::string_view key) {
  return reader.value<std::int64_t>([&] {
    const std::string name = fmt::format("runtime.{}", key);
    const std::int64_t ms = whole_number(reader.require({"runtime", key}), name);
    if (ms < 0) throw std::invalid_argument(fmt::format("配置项 {} 应为不小于 0 的整数", name));
    return ms;
  });
}

Checked<double> interval_hours(Reader& reader) {
  return reader.value<double>([&] {
    const double hours = decimal_number(reader.require({"runtime", "auto_run_interval_hours"}),
                                        "runtime.auto_run_interval_hours");
    countdown_seconds(hours);  // fails for an interval no countdown can count
    return hours;
  });
}

KeySource key_source(Reader& reader) {
  KeySource keys;
  // A key folder replaces every other key source, so a value that names none must not quietly
  // leave the run with the accounts file instead.
  if (const Json* folder = reader.find({"files", "keystore"}); folder != nullptr && !folder->is_null()) {
    if (folder->is_string() && !folder->get_ref<const std::string&>().empty())
      keys.keystore_folder = reader.files().named(folder->get<std::string>());
    else
      reader.refuse(Guard::kKeyFolder, "配置项 files.keystore 应为密钥文件目录的路径（非空文本）");
  }
  // Only lower than the standard cost, and never so low that a stolen file is cheap to try.
  if (const Json* n = reader.find({"runtime", "keystore_scrypt_n"}); n != nullptr && !n->is_null()) {
    const std::uint64_t value = n->is_number_unsigned() ? n->get<std::uint64_t>() : 0;
    if ((value & (value - 1)) != 0 || value < 4096 || value > 262144)
      reader.refuse(Guard::kScryptCost, "配置项 runtime.keystore_scrypt_n 应为 4096 到 262144 之间的 2 的幂");
    else
      keys.new_file_cost.n = value;
  }
  // With a key folder the accounts file is not read, so its form is worth no word.
  keys.accounts_file = keys.keystore_folder
                           ? named_file(reader, "accounts")
                           : file_setting(reader, "accounts", "私钥只取自环境变量 PRIVATE_KEY_n");
  return keys;
}

// How many wallets are worked at once: a typo must not quietly leave a run one at a time, nor
// start thousands at once.
std::size_t parallel_wallets(Reader& reader) {
  const Json* jobs = reader.find({"runtime", "parallel_wallets"});
  if (jobs == nullptr) return 1;
  // A document made in code holds its positive numbers signed, a parsed one unsigned.
  const bool whole =
      jobs->is_number_unsigned() || (jobs->is_number_integer() && jobs->get<std::int64_t>() >= 1);
  if (whole && jobs->get<std::uint64_t>() >= 1) return jobs->get<std::size_t>();
  reader.refuse(Guard::kParallelWallets, "配置项 runtime.parallel_wallets 应为不小于 1 的整数");
  return 1;
}

}  // namespace

RunSettings run_settings_from(const Json& document, const RunFiles& files) {
  Reader reader(document, files);
  RunSettings settings;
  settings.points.api_base = reader.value<std::string>(
      [&] { return filled_in(api_base_text(document), "api_base", "积分服务地址"); });
  settings.points.referer_url = runtime_text(reader, "referer_url", settings.points.referer_url);
  settings.points.referral_code = runtime_text(reader, "referral_code", settings.points.referral_code);

  settings.chain.sepolia = network_settings(reader, "sepolia");
  settings.chain.bridge = network_contract(reader, "sepolia", "bridge");
  settings.chain.sova = network_settings(reader, "sova");
  settings.chain.wbtc = network_contract(reader, "sova", "wbtc");
  settings.chain.deposit = network_contract(reader, "sova", "deposit");
  settings.chain.receipt_timeout = receipt_timeout(reader);
  settings.chain.max_fee_eth = reader.value<std::optional<double>>(
      [&] {
        return positive_bound(reader.find({"runtime", "max_fee_eth"}), "runtime.max_fee_eth", "ETH");
      },
      Guard::kMaxFee);
  // Its type is checked as the proxy guard's is: a typo must not quietly leave it on or off.
  if (const Json* batch = reader.find({"runtime", "batch_reads"}); batch != nullptr) {
    if (batch->is_boolean())
      settings.chain.batch_reads = batch->get<bool>();
    else
      reader.refuse(Guard::kBatchReads, "配置项 runtime.batch_reads 应为 true 或 false");
  }

  settings.net = net_settings(reader);

  settings.delays.between_txs = pause_setting(reader, "delay_between_txs_ms");
  settings.delays.between_wallets = pause_setting(reader, "delay_between_wallets_ms");
  settings.delays.info_ms = pause_ms(reader, "delay_info_ms");
  settings.delays.checkin_ms = pause_ms(reader, "delay_checkin_ms");
  settings.delays.auto_run_interval_hours = interval_hours(reader);

  settings.deposit = deposit_settings(reader);

  settings.keys = key_source(reader);
  settings.parallel_wallets = parallel_wallets(reader);
  settings.download_url = text_setting(reader, {"runtime", "download_url"});
  settings.findings = std::move(reader).findings();
  return settings;
}

}  // namespace tarnwick
