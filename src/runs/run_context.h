// What one command or menu task shares, and a wallet's view of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "chain/chain_run.h"
#include "chain/chain_view.h"
#include "eth/account.h"
#include "net/call_context.h"
#include "net/echo_probes.h"
#include "net/endpoints.h"
#include "platform/http_connections.h"
#include "platform/pseudo_random.h"
#include "runs/run_settings.h"
#include "runs/wallet_selection.h"
#include "settings/keystore_folder.h"
#include "settings/run_files.h"
#include "text/checked.h"

namespace tarnwick {

/// How a run is made, beyond its settings.
struct RunOptions {
  /// --dry-run: every transaction is formed, priced and estimated, then counted, not sent.
  bool dry_run = false;
  /// The random source's seed, for a test that repeats its draws; none: a fresh one.
  std::optional<std::uint64_t> seed = std::nullopt;
  /// How many wallets a walk over the wallets works at once (--jobs, else
  /// runtime.parallel_wallets); 1: one after another.
  std::size_t jobs = 1;
  /// The wallets the walks visit (--wallets, --wallets-file, --failed, --shard): every one
  /// unless chosen.
  WalletChoice choice = {};
  /// Each transaction sent is noted in the journal beside wallets.json.
  bool journal = true;
};

/// Made by app/ for one command or menu task and passed down; below app/ nothing else is
/// shared. The settings, the files and the number of jobs are fixed from the start (read by
/// any thread without a lock); the endpoint book, the chain state, the key vault and the
/// random source each guard themselves with a mutex of their own. The connections are for work
/// done one wallet after another on the thread that made the context; a thread working wallets
/// of its own gives each its own cache (see WalletView).
class RunContext {
 public:
  /// `settings`, `files` and `keys` must outlive the context. `keys` is the program's vault:
  /// the password is asked once and each key file opened once for the whole run of the
  /// program, however many tasks the menu starts.
  RunContext(const RunSettings& settings, const RunFiles& files, KeyVault& keys, RunOptions options = {});
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  const RunSettings& settings() const { return settings_; }
  const RunFiles& files() const { return files_; }
  KeyVault& keys() { return keys_; }
  EndpointBook& endpoints() { return endpoints_; }
  ChainRun& chain() { return chain_; }
  platform::PseudoRandom& random() { return random_; }
  platform::ConnectionCache& connections() { return connections_; }
  /// The connections the proxy probes of wallets worked one after another keep.
  platform::ConnectionCache& probe_connections() { return probe_connections_; }
  /// The IP-echo probe's findings of the pass under way; each walk over the wallets starts
  /// a new pass.
  EchoProbes& echo_probes() { return echo_probes_; }
  bool dry_run() const { return chain_.is_dry_run(); }
  /// How many wallets are worked at once (at least 1).
  std::size_t jobs() const { return jobs_; }
  const WalletChoice& choice() const { return choice_; }

  /// The keys of the run's key source as they are now (load_private_keys, with the vault), for
  /// a walk over the wallets: a key folder's files open on as many derivation threads as the
  /// run works wallets at once, ahead of the walk, once it names them (open_ahead).
  std::vector<PrivateKey> load_keys();
  /// The keys as load_keys reads them, every key folder's file opened on as many threads as
  /// the machine allows: for a check, which opens them all.
  std::vector<PrivateKey> load_all_keys();
  /// Whether the last load_keys (or load_all_keys) found any key: a walk that visited no wallet may have been
  /// chosen so (a shard beyond the list), or have found none to visit.
  bool found_keys() const { return found_keys_; }

 private:
  const RunSettings& settings_;
  const RunFiles& files_;
  KeyVault& keys_;
  EndpointBook endpoints_;
  ChainRun chain_;
  platform::PseudoRandom random_;
  platform::ConnectionCache connections_;
  std::size_t jobs_;
  platform::ConnectionCache probe_connections_;
  EchoProbes echo_probes_;
  WalletChoice choice_;
  bool found_keys_ = false;
};

/// One wallet's share of a run: its position (from 1), its account when the walk derived one,
/// its calls on its connections (through its proxy slot), and the run. Held by one thread: its
/// connections are the run's for work done one wallet after another, or a cache of the working
/// thread's own.
class WalletView {
 public:
  /// Wallet `position` (0: calls made for no one wallet) of `run`, on `connections` (the run's
  /// when null); `account`, when given, must outlive the view. `proxy_slot` picks its proxy
  /// line (see CallContext): the walk's assigned line, or the position when not given.
  WalletView(RunContext& run, std::size_t position, const Checked<eth::Account>* account = nullptr,
             platform::ConnectionCache* connections = nullptr, std::optional<std::size_t> proxy_slot = {});

  std::size_t position() const { return position_; }
  /// The account the walk derived (or the failure deriving it gave); only for a view made
  /// with one.
  const Checked<eth::Account>& account() const { return *account_; }
  const CallContext& calls() const { return calls_; }
  ChainView chain() const { return {calls_, run_.chain()}; }
  RunContext& run() const { return run_; }
  const RunSettings& settings() const { return run_.settings(); }

 private:
  RunContext& run_;
  std::size_t position_;
  const Checked<eth::Account>* account_;
  CallContext calls_;
};

}  // namespace tarnwick
