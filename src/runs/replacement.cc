/*
 * Replaces one waiting transaction of a single wallet and tallies the outcome. The work goes
 * through the same wallet walk as larger runs, with a selection of just one position, and each
 * result lands in the shared counts. The summary lines come after the walk, from those counts and
 * the noted failures.
 */
#include "runs/replacement.h"

#include <fmt/format.h>

#include <exception>
#include <vector>

#include "chain/pipeline.h"
#include "chain/replace.h"
#include "console/logger.h"
#include "runs/pending.h"
#include "runs/wallet_failures.h"
#include "runs/wallet_loop.h"
#include "runs/wallet_selection.h"

namespace tarnwick {
namespace {

void replace_one(RunContext& run, std::size_t position, const std::string& network, std::uint64_t nonce,
                 RunCounts& counts) {
  const std::vector<PrivateKey> keys = run.load_keys();
  if (keys.empty()) {
    logger.error("未找到任何私钥");
    return;
  }
  // With 3 keys, position 4 throws here, before the journal is read or a wallet visited.
  if (position > keys.size())
    throw SelectionError(fmt::format("POSITION 为 {}，但只有 {} 个钱包", position, keys.size()));
  const ChainSettings& chains = run.settings().chain;
  const NetworkSettings& settings = network == chains.sepolia.name ? chains.sepolia : chains.sova;
  const std::vector<SentRecord> journal = journal_records(run);
  WalletFailures failures;
  const WalletWalk walk = for_each_wallet(
      run, keys, WalletSelection(keys.size(), {position}),
      [&](const PrivateKey& key, const WalletView& wallet) {
        const Checked<eth::Account>& account = wallet.account();
        try {
          replace_transaction(chains, wallet.chain(), account, settings, nonce, journal);
          ++counts.succeeded;
        } catch (const TransactionUnconfirmed& e) {
          // This handler stands before the general one, so an unconfirmed replacement is not
          // counted as failed.
          ++counts.unconfirmed;
          failures.add(position, wallet_shown(key, account), e.warning(), true);
        } catch (const std::exception& e) {
          ++counts.failed;
          failures.add(position, wallet_shown(key, account), e.what());
        }
        return true;
      },
      [] {});
  // A key file that gave no key has written its line in the wallet's place.
  counts.failed += walk.unusable;
  if (counts.failed > 0) logger.error("失败: 1 笔交易");
  report_unconfirmed(counts.unconfirmed);
  failures.report();
}

}  // namespace

RunCounts replace_waiting(RunContext& run, std::size_t position, const std::string& network,
                          std::uint64_t nonce) {
  RunCounts counts;
  // The counts live outside replace_one and are filled by reference, so what was tallied remains
  // readable if an exception ends it early.
  report_unconfirmed_on_stop(counts.unconfirmed, [&] { replace_one(run, position, network, nonce, counts); });
  return counts;
}

}  // namespace tarnwick
