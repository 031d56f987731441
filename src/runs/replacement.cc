#include "runs/replacement.h"

#include <fmt/format.h>

#include <exception>
#include <vector>

#include "chain/pipeline.h"
#include "chain/replace.h"
#include "console/logger.h"
#include "runs/pending.h"
#include "runs/wallet_failures.h"
#include "settings/key_account.h"

namespace tarnwick {

ReplacementOutcome replace_waiting(RunContext& run, std::size_t position, const std::string& network,
                                   std::uint64_t nonce) {
  ReplacementOutcome outcome;
  const std::vector<PrivateKey> keys = run.load_keys();
  if (keys.empty()) {
    logger.error("未找到任何私钥");
    outcome.no_wallets = true;
    return outcome;
  }
  if (position < 1 || position > keys.size()) {
    outcome.usage_problem = fmt::format("POSITION 为 {}，但只有 {} 个钱包", position, keys.size());
    return outcome;
  }
  const PrivateKey& key = keys[position - 1];
  const ChainSettings& chains = run.settings().chain;
  const NetworkSettings& settings = network == chains.sepolia.name ? chains.sepolia : chains.sova;
  const std::vector<SentRecord> journal = journal_records(run);
  // A key file that gave no key fails where the account is first needed, with its own line.
  const auto account = Checked<eth::Account>::capture([&] {
    if (!key.fault.empty()) throw std::runtime_error(key.fault);
    return account_of(key);
  });
  const WalletView wallet(run, position, &account);
  WalletFailures failures;
  try {
    replace_transaction(chains, wallet.chain(), account, settings, nonce, journal);
    ++outcome.counts.succeeded;
  } catch (const TransactionUnconfirmed& e) {
    ++outcome.counts.unconfirmed;
    failures.add(position, wallet_shown(key, account), e.warning(), true);
  } catch (const std::exception& e) {
    ++outcome.counts.failed;
    failures.add(position, wallet_shown(key, account), e.what());
  }
  if (outcome.counts.failed > 0) logger.error("失败: 1 笔交易");
  report_unconfirmed(outcome.counts.unconfirmed);
  failures.report();
  return outcome;
}

}  // namespace tarnwick
