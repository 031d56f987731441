#include "runs/run_context.h"

#include <algorithm>

namespace tarnwick {

RunContext::RunContext(const RunSettings& settings, const RunFiles& files, KeyVault& keys, RunOptions options)
    : settings_(settings),
      files_(files),
      keys_(keys),
      chain_(options.dry_run),
      random_(options.seed.value_or(platform::PseudoRandom::fresh_seed())),
      jobs_(std::max<std::size_t>(1, options.jobs)) {}

std::vector<PrivateKey> RunContext::load_keys() { return load_private_keys(settings_.keys, keys_); }

WalletView::WalletView(RunContext& run, std::size_t position, const Checked<eth::Account>* account,
                       platform::ConnectionCache* connections)
    : run_(run),
      position_(position),
      account_(account),
      calls_{run.settings().net, position, connections != nullptr ? *connections : run.connections(),
             run.endpoints(), run.random()} {}

}  // namespace tarnwick
