#include "runs/run_context.h"

namespace tarnwick {

RunContext::RunContext(const RunSettings& settings, const RunFiles& files, KeyVault& keys, RunOptions options)
    : settings_(settings),
      files_(files),
      keys_(keys),
      chain_(options.dry_run),
      random_(options.seed.value_or(platform::PseudoRandom::fresh_seed())) {}

std::vector<PrivateKey> RunContext::load_keys() {
  // One derivation thread per wallet worked at once keeps the keys ahead of the walk, and a
  // run of one wallet after another at one derivation's memory and core.
  // Wallets worked at once: pass the run's --jobs here once the run knows it.
  constexpr std::size_t kWalletsAtOnce = 1;
  return load_private_keys(settings_.keys, keys_, {.threads = kWalletsAtOnce});
}

std::vector<PrivateKey> RunContext::load_all_keys() { return load_private_keys(settings_.keys, keys_); }

WalletView::WalletView(RunContext& run, std::size_t position, const Checked<eth::Account>* account,
                       platform::ConnectionCache* connections)
    : run_(run),
      position_(position),
      account_(account),
      calls_{run.settings().net, position, connections != nullptr ? *connections : run.connections(),
             run.endpoints(), run.random()} {}

}  // namespace tarnwick
