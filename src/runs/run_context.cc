#include "runs/run_context.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

RunContext::RunContext(const RunSettings& settings, const RunFiles& files, KeyVault& keys, RunOptions options)
    : settings_(settings),
      files_(files),
      keys_(keys),
      // A dry run sends nothing to note.
      chain_(options.dry_run,
             options.journal && !options.dry_run ? std::optional(files.sent_journal()) : std::nullopt),
      random_(options.seed.value_or(platform::PseudoRandom::fresh_seed())),
      jobs_(std::max<std::size_t>(1, options.jobs)),
      choice_(std::move(options.choice)) {}

std::vector<PrivateKey> RunContext::load_keys() {
  // One derivation thread per wallet worked at once keeps the keys ahead of the walk, and a
  // run of one wallet after another at one derivation's memory and core. The walk queues the
  // derivations of the wallets it takes (open_ahead), so a chosen part opens only its files.
  std::vector<PrivateKey> keys =
      load_private_keys(settings_.keys, keys_, {.threads = jobs_, .open_all = false});
  found_keys_ = !keys.empty();
  return keys;
}

std::vector<PrivateKey> RunContext::load_all_keys() {
  std::vector<PrivateKey> keys = load_private_keys(settings_.keys, keys_);
  found_keys_ = !keys.empty();
  return keys;
}

WalletView::WalletView(RunContext& run, std::size_t position, const Checked<eth::Account>* account,
                       platform::ConnectionCache* connections, std::optional<std::size_t> proxy_slot)
    : run_(run),
      position_(position),
      account_(account),
      calls_{.settings = run.settings().net,
             .proxy_slot = proxy_slot.value_or(position),
             .connections = connections != nullptr ? *connections : run.connections(),
             .endpoints = run.endpoints(),
             .random = run.random(),
             // A thread of its own (its own connections) probes on connections of its own too.
             .probe_connections = connections != nullptr ? nullptr : &run.probe_connections(),
             .echoes = &run.echo_probes()} {}

}  // namespace tarnwick
