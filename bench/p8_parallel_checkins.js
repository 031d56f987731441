// P8: the check-in pass of 10,000 wallets with the relay at 100 ms a round trip in front of
// the stand-in points service, `tarnwick --jobs 64 checkin` against `--jobs 1`. One wallet after
// another, 10,000 wallets take over half an hour, so --jobs 1 is measured on two subsets
// (the first 200 and the first 400 wallets) and carried to 10,000 along the line through both
// points; the two per-wallet times show the pass is linear in the wallets (each wallet is the
// same two requests on the same kept connection, and nothing grows with the wallets before it).
'use strict';

const fs = require('fs');
const path = require('path');
const { spread, make_workdir, bench_config, http_request, run_command } = require('./common');
const { start_relay } = require('./floors');
const { generated_keys } = require('./p3_checkin');

const WALLETS = 10000;
const JOBS = 64;
const SUBSETS = [200, 400];
const DELAY_MS = 100;

/// One pass of `tarnwick --jobs <jobs> checkin` over `keys`, the stand-in reset before it, through
/// a fresh relay: { ms, requests, connections }.
async function checkin_pass(env, keys, jobs) {
  await http_request(`${env.standin_url}/__control?reset=1`, 'POST');
  const relay = await start_relay(Number(new URL(env.standin_url).port), DELAY_MS);
  try {
    const dir = make_workdir(bench_config({ api_base: relay.url, rpc: env.rpc, portal: env.portal }), keys);
    const output = path.join(dir, 'run.out');
    const out = await run_command(env.spawn_time, ['-o', output, '1', env.binary, '-C', dir, '--jobs', String(jobs), 'checkin']);
    const ms = Number(out.trim().split(/\s+/)[0]);
    const lines = fs.readFileSync(output, 'utf8');
    if (!lines.includes(`打卡汇总: 新增 ${keys.length}，已打卡 0`) || !lines.includes(`完成: 成功 ${keys.length}，失败 0`))
      throw new Error(`tarnwick --jobs ${jobs} checkin: ${lines.slice(-600)}`);
    const counts = relay.counts();
    return { ms, requests: counts.requests, connections: counts.connections };
  } finally {
    await relay.stop();
  }
}

async function p8_parallel_checkins(env, { rounds = 1, wallets = WALLETS, log = () => {} } = {}) {
  const keys = generated_keys(wallets);
  const parallel = [];
  const subsets = Object.fromEntries(SUBSETS.map((n) => [n, []]));
  const estimates = [];
  const speedups = [];
  const linearity = [];
  for (let round = 0; round < rounds; ++round) {
    const many = await checkin_pass(env, keys, JOBS);
    parallel.push(many);
    log(`P8 round ${round + 1}/${rounds} --jobs ${JOBS}, ${wallets} wallets: ${(many.ms / 1000).toFixed(1)} s, ` +
      `${many.requests} requests on ${many.connections} connections`);
    const times = {};
    for (const n of SUBSETS) {
      const one = await checkin_pass(env, keys.slice(0, n), 1);
      subsets[n].push(one);
      times[n] = one.ms;
      log(`P8 round ${round + 1}/${rounds} --jobs 1, ${n} wallets: ${(one.ms / 1000).toFixed(1)} s, ${(one.ms / n).toFixed(1)} ms per wallet, ` +
        `${one.requests} requests on ${one.connections} connections`);
    }
    const [small, large] = SUBSETS;
    const slope = (times[large] - times[small]) / (large - small);
    const estimate = times[small] + slope * (wallets - small);
    estimates.push(estimate);
    speedups.push(estimate / many.ms);
    linearity.push((times[large] / large) / (times[small] / small));
  }
  return {
    rounds, wallets, jobs: JOBS, subsets: SUBSETS, delay_ms: DELAY_MS, parallel, subset_runs: subsets,
    parallel_s: spread(parallel.map((r) => r.ms / 1000)),
    sequential_estimate_s: spread(estimates.map((ms) => ms / 1000)),
    per_wallet_ms: Object.fromEntries(SUBSETS.map((n) => [n, spread(subsets[n].map((r) => r.ms / n))])),
    linearity: spread(linearity),
    speedup: spread(speedups),
  };
}

module.exports = { p8_parallel_checkins };
