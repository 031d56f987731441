// P7: 200 wallets bridge once each on a chain that seals a block every 2 s, behind the relay
// at 30 ms a round trip, with --jobs 1, 4, 16 and 64; each run on a fresh chain of its own.
// Figures: the run's time (spawn to exit) and its peak resident memory (wait4), the speed-up
// over --jobs 1 within the round, the memory each job adds over --jobs 1's peak, and what the
// chain shows afterwards (the bridges mined, each wallet's nonce).
'use strict';

const fs = require('fs');
const path = require('path');
const { ethers, spread, make_workdir, bench_config, fresh_chain, rpc_client, run_command } = require('./common');
const { start_relay } = require('./floors');
const { generated_keys } = require('./p3_checkin');

const WALLETS = 200;
const JOBS = [1, 4, 16, 64];
const DELAY_MS = 30;
const BLOCK_TIME_S = 2;
const AMOUNT_ETH = '0.0001';

/// Gives each address 1 ETH on the chain behind `url`.
async function fund(url, addresses) {
  const rpc = rpc_client(url);
  try {
    for (const address of addresses) await rpc.call('anvil_setBalance', [address, ethers.toQuantity(ethers.parseEther('1'))]);
  } finally {
    rpc.close();
  }
}

/// What the chain holds after a run: the transactions to the portal, and the wallets whose
/// nonce is not 1 (each wallet bridges once, from nonce 0).
async function chain_state(url, portal, addresses) {
  const rpc = rpc_client(url);
  try {
    const latest = Number(await rpc.call('eth_blockNumber'));
    let bridges = 0;
    for (let number = 0; number <= latest; ++number) {
      const block = await rpc.call('eth_getBlockByNumber', [ethers.toQuantity(number), true]);
      for (const tx of block.transactions) if (tx.to && tx.to.toLowerCase() === portal.toLowerCase()) ++bridges;
    }
    const wrong_nonces = [];
    for (const address of addresses) {
      const nonce = Number(await rpc.call('eth_getTransactionCount', [address, 'latest']));
      if (nonce !== 1) wrong_nonces.push(`${address}: ${nonce}`);
    }
    return { bridges, wrong_nonces };
  } finally {
    rpc.close();
  }
}

/// One run of `tarnwick --jobs <jobs> bridge` over the wallets on a fresh chain behind a fresh
/// relay: { ms, peak_kb, bridges, wrong_nonces, requests, connections }.
async function parallel_run(env, keys, addresses, jobs) {
  const chain = await fresh_chain(env, ['--block-time', String(BLOCK_TIME_S)]);
  const relay = await start_relay(chain.port, DELAY_MS);
  try {
    await fund(chain.url, addresses);
    const dir = make_workdir(bench_config({ api_base: env.standin_url, rpc: relay.url, portal: chain.portal }), keys);
    const output = path.join(dir, 'run.out');
    const out = await run_command(env.spawn_time, ['-o', output, '1', env.binary, '-C', dir, '--jobs', String(jobs), 'bridge', AMOUNT_ETH, '1']);
    const [ms, peak_kb] = out.trim().split(/\s+/).map(Number);
    const lines = fs.readFileSync(output, 'utf8');
    if (!lines.includes(`完成: 成功 ${keys.length}，失败 0`)) throw new Error(`tarnwick --jobs ${jobs}: ${lines.slice(-600)}`);
    const state = await chain_state(chain.url, chain.portal, addresses);
    const counts = relay.counts();
    return { ms, peak_kb, ...state, requests: counts.requests, connections: counts.connections };
  } finally {
    await relay.stop();
    await chain.stop();
  }
}

async function p7_parallel_bridges(env, { rounds = 1, wallets = WALLETS, log = () => {} } = {}) {
  const keys = generated_keys(wallets);
  const addresses = keys.map((key) => new ethers.Wallet(key).address);
  const runs = Object.fromEntries(JOBS.map((jobs) => [jobs, []]));
  const speedups = Object.fromEntries(JOBS.map((jobs) => [jobs, []]));
  const extra_kb_per_job = Object.fromEntries(JOBS.map((jobs) => [jobs, []]));
  for (let round = 0; round < rounds; ++round) {
    const order = round % 2 ? [...JOBS].reverse() : JOBS;
    const by_jobs = {};
    for (const jobs of order) {
      by_jobs[jobs] = await parallel_run(env, keys, addresses, jobs);
      runs[jobs].push(by_jobs[jobs]);
      const r = by_jobs[jobs];
      log(`P7 round ${round + 1}/${rounds} --jobs ${jobs}: ${(r.ms / 1000).toFixed(1)} s, peak RSS ${(r.peak_kb / 1024).toFixed(1)} MiB, ` +
        `${r.bridges} bridges on chain, ${r.wrong_nonces.length} wrong nonces, ${r.requests} requests on ${r.connections} connections`);
    }
    for (const jobs of JOBS) {
      speedups[jobs].push(by_jobs[1].ms / by_jobs[jobs].ms);
      extra_kb_per_job[jobs].push((by_jobs[jobs].peak_kb - by_jobs[1].peak_kb) / jobs);
    }
  }
  const all = JOBS.flatMap((jobs) => runs[jobs]);
  return {
    rounds, wallets, delay_ms: DELAY_MS, block_time_s: BLOCK_TIME_S, jobs: JOBS, runs,
    seconds: Object.fromEntries(JOBS.map((jobs) => [jobs, spread(runs[jobs].map((r) => r.ms / 1000))])),
    peak_mib: Object.fromEntries(JOBS.map((jobs) => [jobs, spread(runs[jobs].map((r) => r.peak_kb / 1024))])),
    speedup: Object.fromEntries(JOBS.map((jobs) => [jobs, spread(speedups[jobs])])),
    extra_mib_per_job: Object.fromEntries(JOBS.map((jobs) => [jobs, spread(extra_kb_per_job[jobs].map((kb) => kb / 1024))])),
    // The least any run left on the chain, and the most wrong nonces: both must be right.
    fewest_bridges: Math.min(...all.map((r) => r.bridges)),
    most_bridges: Math.max(...all.map((r) => r.bridges)),
    wrong_nonces: Math.max(...all.map((r) => r.wrong_nonces.length)),
  };
}

module.exports = { p7_parallel_bridges };
