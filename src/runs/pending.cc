/*
 * Compares, for each chosen wallet and network, the node's latest and pending nonce counts and
 * lists the gap between them as waiting transactions. list_pending opens the wallet pass and reads
 * the journal once, then its callback runs list_chain on each network in turn. A chain that fails
 * is logged and the wallet's next chain is still read. The wallets share one set of totals and its
 * mutex through WalletCounts, and the totals are reported after the walk.
 */
#include "runs/pending.h"

#include <fmt/format.h>

#include <exception>
#include <limits>
#include <mutex>
#include <optional>

#include "chain/network_settings.h"
#include "chain/open_client.h"
#include "chain/waiting.h"
#include "console/logger.h"
#include "eth/address.h"
#include "runs/runner.h"
#include "runs/wallet_counts.h"
#include "runs/wallet_loop.h"
#include "runs/wallet_selection.h"

namespace tarnwick {
namespace {

// The difference is 256 bits wide and rests on the node's answers, so it is clamped rather than
// cut down: 2^63 gives 2^63 - 1.
std::int64_t saturated_count(const eth::uint256& count) {
  constexpr auto kMost = std::numeric_limits<std::int64_t>::max();
  return count > kMost ? kMost : static_cast<std::int64_t>(count);
}

// One chain of one wallet; the count of transactions waiting there.
std::int64_t list_chain(const NetworkSettings& network, const WalletView& wallet, const eth::Address& address,
                        const std::vector<SentRecord>& journal) {
  const std::string label = network_label(network.name);
  ChainClient client = open_network_client(network, wallet.calls());
  const NonceCounts counts = read_nonce_counts(client, address);
  // Also takes in a pending count below the latest one, which would put the unsigned subtraction
  // further down below zero.
  if (counts.pending <= counts.latest) {
    logger.info(
        fmt::format("{}: 没有待确认的交易（下一个 nonce 为 {}）", label, eth::to_decimal(counts.latest)));
    return 0;
  }
  // With latest 5 and pending 8, three transactions wait, at nonces 5 to 7.
  const eth::uint256 waiting = counts.pending - counts.latest;
  const std::string last = eth::to_decimal(counts.pending - 1);
  logger.warn(waiting == 1 ? fmt::format("{}: 1 笔交易待确认（nonce {}）", label, last)
                           : fmt::format("{}: {} 笔交易待确认（nonce {} 至 {}）", label,
                                         eth::to_decimal(waiting), eth::to_decimal(counts.latest), last));
  WaitingLookup lookup(client, address, journal);
  // Bounds the lookups however large the gap is: with 25 waiting, the first 20 are looked up and
  // the closing line names the other 5. The return value still counts all 25.
  const eth::uint256 listed = waiting < kMaxListedNonces ? waiting : eth::uint256(kMaxListedNonces);
  for (eth::uint256 nonce = counts.latest; nonce < counts.latest + listed; ++nonce)
    logger.warn(
        fmt::format("{} nonce {}: {}", label, eth::to_decimal(nonce), waiting_text(lookup.at(nonce))));
  if (waiting > listed)
    logger.warn(fmt::format("{}: 另有 {} 个待确认的 nonce 未列出", label, eth::to_decimal(waiting - listed)));
  return saturated_count(waiting);
}

}  // namespace

std::vector<SentRecord> journal_records(const RunContext& run) {
  JournalRead read = SentJournal(run.files().sent_journal()).read();
  if (read.fault)
    logger.warn(fmt::format("sent_transactions.json 无法读取，只能列出节点所知的交易: {}", *read.fault));
  return std::move(read.records);
}

PendingCounts list_pending(RunContext& run, const std::optional<std::string>& network,
                           WalletFailures* failures) {
  PendingCounts counts;
  const std::optional<WalletPass> pass = open_wallet_pass(run, failures);
  // Without a pass no wallet is walked: the counts go back as zeros and the closing lines below
  // are skipped.
  if (!pass) return counts;
  const std::vector<PrivateKey>& keys = pass->keys;
  const std::vector<SentRecord> journal = journal_records(run);
  const ChainSettings& chains = run.settings().chain;
  std::vector<const NetworkSettings*> networks;
  for (const NetworkSettings* settings : {&chains.sepolia, &chains.sova})
    if (!network || settings->name == *network) networks.push_back(settings);
  logger.info(fmt::format("找到 {} 个钱包", keys.size()));
  std::mutex counting;
  const WalletWalk walk = for_each_wallet(
      run, keys, pass->chosen,
      [&](const PrivateKey& key, const WalletView& wallet) {
        WalletCounts<PendingCounts> mine(counts, counting);
        std::optional<std::string> fault;
        try {
          const eth::Address& address = wallet.account().get().address;
          logger.info(
              fmt::format("钱包 {}/{}: {}", wallet.position(), keys.size(), eth::checksum_address(address)));
          for (const NetworkSettings* settings : networks) {
            // Caught per network, so a fault on Sepolia does not keep Sova from being read; the
            // outer handler takes what fails before the networks, such as a key without an
            // address.
            try {
              *mine += PendingCounts{.waiting = list_chain(*settings, wallet, address, journal)};
            } catch (const std::exception& e) {
              const std::string line =
                  fmt::format("{}: 查询失败: {}", network_label(settings->name), e.what());
              logger.error(line);
              // Each chain's fault is logged, but the first one alone goes into the closing list
              // of failures.
              if (!fault) fault = line;
            }
          }
        } catch (const std::exception& e) {
          // A key that gives no address, with its place (never its text).
          logger.error(fmt::format("钱包 {}/{}: {}", wallet.position(), keys.size(), e.what()));
          fault = e.what();
        }
        // A wallet counts once, as failed if any of its chains failed. With Sepolia read and Sova
        // not, it adds one to `failed`, and Sepolia's waiting transactions stay in the total.
        ++(fault ? mine->failed : mine->read);
        if (fault && failures != nullptr)
          failures->add(wallet.position(), wallet_shown(key, wallet.account()), *fault);
        return true;
      },
      [] {});
  counts.failed += walk.unusable;
  report_unconfirmed(counts.waiting);
  if (failures != nullptr) failures->report();
  return counts;
}

}  // namespace tarnwick
