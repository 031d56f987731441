#include "chain/deposit.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "chain/call_shape.h"
#include "chain/chain_client.h"
#include "chain/open_client.h"
#include "chain/pipeline.h"
#include "chain/units.h"
#include "console/logger.h"
#include "console/value_text.h"
#include "eth/abi.h"
#include "eth/account.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "eth/uint256.h"
#include "platform/sleep.h"

namespace tarnwick {
namespace {

using eth::Bytes;
using eth::uint256;

constexpr std::uint64_t kApproveGas = 150000;
constexpr std::uint64_t kDepositGas = 200000;
constexpr double kApprovalPauseMs = 3000;
constexpr unsigned kAssumedDecimals = 8;

// What every attempt of one deposit shares.
struct DepositContext {
  ChainClient& client;
  ChainRun& run;
  const ChainSettings& chain;
  bool skip_call;
  const eth::Account& account;
  eth::Address token;
  eth::Address spender_addr;
  eth::Address deposit_addr;
  std::optional<eth::Address> receiver_override;
  bool silent_errors;
};

// 10^exponent as the nearest double; the decimal reader rounds correctly where pow() may not.
double power_of_ten(unsigned exponent) { return std::strtod(fmt::format("1e{}", exponent).c_str(), nullptr); }

double to_double(const uint256& value) { return std::strtod(eth::to_decimal(value).c_str(), nullptr); }

Bytes read_call(ChainClient& client, const eth::Address& to, const std::string& signature,
                const std::vector<eth::AbiValue>& args, std::optional<eth::Address> from = std::nullopt) {
  CallRequest request;
  request.from = from;
  request.to = to;
  request.data = eth::encode_call(signature, args);
  return client.call(request);
}

uint256 read_uint256(ChainClient& client, const eth::Address& to, const std::string& signature,
                     const std::vector<eth::AbiValue>& args, BlockState state = BlockState::kLatest) {
  CallRequest request;
  request.to = to;
  request.data = eth::encode_call(signature, args);
  if (auto value = eth::decode_uint256(client.call(request, state))) return *value;
  throw std::runtime_error(fmt::format("{} 返回的数据无法解码", signature));
}

unsigned token_decimals(ChainClient& client, const eth::Address& token) {
  try {
    if (auto decimals = eth::decode_uint8(read_call(client, token, "decimals()", {}))) return *decimals;
  } catch (const std::exception&) {
    // A token without a working decimals() is taken to have wBTC's usual precision.
  }
  return kAssumedDecimals;
}

// Read at the pending state, which holds the run's own deposits still in the node's pool: one
// of them spends the allowance as surely as a mined one.
uint256 allowance_of(ChainClient& client, const eth::Address& token, const eth::Account& account,
                     const eth::Address& spender) {
  return read_uint256(client, token, "allowance(address,address)", {account.address, spender},
                      BlockState::kPending);
}

// What is left of the allowance for this deposit: the pending allowance, less what the run's
// own deposits not yet seen mined will spend where the node does not know them (its pool
// lost them, or another endpoint of the chain was given them): they may land all the same.
uint256 allowance_left(ChainClient& client, SentTransactions& sent, const eth::Address& token,
                       const eth::Account& account, const eth::Address& spender) {
  uint256 left = allowance_of(client, token, account, spender);
  for (const auto& [hash, amount] : sent.allowance_spent(client.chain(), token, account.address, spender))
    if (!client.holds_transaction(hash)) left = left > amount ? left - amount : uint256(0);
  return left;
}

std::optional<eth::Hash> try_deposit_with_abi(DepositContext& ctx, const uint256& value_scaled,
                                              CallShape shape) {
  const eth::Address receiver = ctx.receiver_override.value_or(ctx.account.address);
  // Its gas is estimated where it will run: after the run's own deposits still pending.
  const ContractCall call{ctx.deposit_addr, shape_signature(shape),
                          shape_arguments(shape, value_scaled, receiver), BlockState::kPending,
                          AllowanceUse{.token = ctx.token,
                                       .owner = ctx.account.address,
                                       .spender = ctx.spender_addr,
                                       .amount = value_scaled}};
  if (!ctx.skip_call) {
    try {
      const Bytes result =
          read_call(ctx.client, call.contract, call.signature, call.args, ctx.account.address);
      // No uint256 back means no such deposit here (an address without code answers nothing).
      if (!eth::decode_uint256(result)) throw std::runtime_error("模拟调用没有返回 uint256");
    } catch (const std::exception&) {
      if (!ctx.silent_errors) logger.warn("模拟调用回退");
      throw;
    }
  }
  const std::optional<eth::Hash> hash =
      send_transaction(ctx.client, ctx.run, ctx.account, call, std::nullopt, kDepositGas, SentLine::kWrite,
                       transaction_rules(ctx.chain, ctx.chain.sova));
  // A dry run has no hash.
  if (hash) logger.success(fmt::format("存入成功！TX: {}", eth::to_hex_prefixed(*hash)));
  return hash;
}

// What one pass over the shapes came to.
struct Sweep {
  bool taken = false;             // a shape took the deposit (in a dry run: would take it)
  std::optional<eth::Hash> hash;  // that deposit's transaction; none in a dry run
};

// One pass over the shapes: the first attempt that succeeds, or none taken. Once an attempt has sent its
// transaction the deposit ends with it, whatever came of it: a transaction whose receipt wait ran out, or
// whose send lost its answer, may still land, and another shape sent after it would deposit twice. Only a
// send the node refused (or that never reached it) moves on to the next shape.
Sweep sweep(DepositContext& ctx, const std::vector<CallShape>& shapes, const uint256& value_scaled) {
  for (CallShape shape : shapes) {
    try {
      return {.taken = true, .hash = try_deposit_with_abi(ctx, value_scaled, shape)};
    } catch (const SentTransactionError&) {
      throw;
    } catch (const std::exception&) {
      // Refused before anything was sent: the next shape may still be the contract's.
    }
  }
  return {};
}

std::optional<eth::Hash> deposit_steps(const ChainSettings& chain, const ChainView& view,
                                       const DepositSettings& settings, const Checked<eth::Account>& wallet,
                                       double amount) {
  ChainClient client = open_network_client(chain.sova, view.calls, &view.run.sent);
  const eth::Account& account = wallet.get();
  logger.info(fmt::format("存入 {} wBTC", float_text(amount)));
  logger.info(fmt::format("钱包: {}", eth::checksum_address(account.address)));

  const double min_amount = settings.min_wbtc.get();
  if (amount < min_amount) {
    logger.error(
        fmt::format("小于最小存入限制：要求 ≥ {} wBTC。请增大数量或调整配置。", float_text(min_amount)));
    throw std::runtime_error("DEPOSIT_BELOW_MIN");
  }

  // Every address the deposit may send to is checked before the first query, so a placeholder
  // or zero address in the settings costs neither a request nor a transaction. Like the
  // minimum, it is the operator's to mend, so its line shows whatever the silence.
  eth::Address token, spender_addr, deposit_addr;
  std::optional<eth::Address> receiver;
  try {
    token = chain.wbtc.get();
    spender_addr = settings.spender.get();
    deposit_addr = settings.address.get();
    receiver = settings.receiver.get();
  } catch (const AddressSettingError& e) {
    logger.error(e.what());
    throw;
  }
  const unsigned decimals = token_decimals(client, token);
  const double scale = power_of_ten(decimals);
  const uint256 amount_with_decimals = truncated_units(amount * scale);
  const uint256 balance = read_uint256(client, token, "balanceOf(address)", {account.address});
  if (balance < amount_with_decimals) {
    logger.error(fmt::format("wBTC 余额不足：当前 {}，需要 {}。请先铸造或减少存入数量。",
                             float_text(to_double(balance) / scale), float_text(amount)));
    throw std::runtime_error("INSUFFICIENT_WBTC_BALANCE");
  }

  bool skip_call = settings.skip_call;
  if (allowance_left(client, view.run.sent, token, account, spender_addr) < amount_with_decimals) {
    logger.loading("授权 wBTC 中...");
    // Exactly the amount, never an open-ended allowance. Estimated at the pending state: where
    // a pending deposit empties the allowance's slot first, setting it again costs about
    // 20,000 gas more than the latest block says.
    const ContractCall approve{
        token, "approve(address,uint256)", {spender_addr, amount_with_decimals}, BlockState::kPending};
    const std::optional<eth::Hash> hash =
        send_transaction(client, view.run, account, approve, std::nullopt, kApproveGas, SentLine::kOmit,
                         transaction_rules(chain, chain.sova));
    if (!hash) {
      // A dry run: without the approval on chain the contract would refuse every simulated
      // deposit, so the first shape stands for what would be sent once it is.
      logger.warn("演练: 授权未发送，存入的模拟调用要等授权上链后才有意义，以下按第一种调用形式列出");
      skip_call = true;
    } else {
      logger.success(fmt::format("授权成功！TX: {}", eth::to_hex_prefixed(*hash)));
      platform::sleep_ms(kApprovalPauseMs);
    }
  }

  DepositContext ctx{.client = client,
                     .run = view.run,
                     .chain = chain,
                     .skip_call = skip_call,
                     .account = account,
                     .token = token,
                     .spender_addr = spender_addr,
                     .deposit_addr = deposit_addr,
                     .receiver_override = receiver,
                     .silent_errors = settings.silent_errors};
  const std::vector<CallShape> shapes = candidate_shapes(preferred_shape(settings.signature.get()));

  if (const Sweep done = sweep(ctx, shapes, amount_with_decimals); done.taken) return done.hash;
  if (!ctx.silent_errors) logger.warn("按代币精度存入失败，尝试使用 18 位精度重试...");
  // Some deposit contracts count in 18 decimals whatever the token's own precision.
  const uint256 fallback_scaled = truncated_units(amount * 1e18);
  if (const Sweep done = sweep(ctx, shapes, fallback_scaled); done.taken) return done.hash;

  const uint256 allowance = allowance_of(client, token, account, spender_addr);
  if (!ctx.silent_errors) {
    logger.error(
        fmt::format("存入仍失败。上下文: allowance={}, token_decimals={}, amount_scaled={}, amount18={}",
                    eth::to_decimal(allowance), decimals, eth::to_decimal(amount_with_decimals),
                    eth::to_decimal(fallback_scaled)));
  }
  throw std::runtime_error("DEPOSIT_FAILED_ALL_VARIANTS");
}

}  // namespace

std::optional<eth::Hash> deposit_wbtc(const ChainSettings& chain, const ChainView& view,
                                      const DepositSettings& settings, const Checked<eth::Account>& wallet,
                                      double amount) {
  try {
    return deposit_steps(chain, view, settings, wallet, amount);
  } catch (const TransactionUnconfirmed& e) {
    logger.warn(e.warning());
    throw;
  } catch (const SentTransactionError& e) {
    // A transaction that went out and failed has cost gas: that shows whatever the silence.
    logger.error(fmt::format("存入失败: {}", e.what()));
    throw;
  } catch (const std::exception& e) {
    if (!settings.silent_errors) logger.error(fmt::format("存入失败: {}", e.what()));
    throw;
  }
}

}  // namespace tarnwick
