#!/usr/bin/env node
// Runs the bench cases against the peers that run.sh started (given in BENCH_* variables),
// prints the figures, and with every case run writes RESULTS.md; with --record, the cases run
// take the place of their earlier rows and samples in RESULTS.md, the other cases' kept.
//
// Usage (through run.sh): node bench.js [--record] [P1 P2 P3 P4 P5 P6 P6B P7 P8 P9]
'use strict';

const fs = require('fs');
const os = require('os');
const { p1_bridge } = require('./p1_bridge');
const { p2_startup } = require('./p2_startup');
const { p3_checkin } = require('./p3_checkin');
const { p4_interrupt } = require('./p4_interrupt');
const { p5_block_delay } = require('./p5_block_delay');
const { p6_latency } = require('./p6_latency');
const { p6b_batch } = require('./p6b_batch');
const { p7_parallel_bridges } = require('./p7_parallel_bridges');
const { p8_parallel_checkins } = require('./p8_parallel_checkins');
const { p9_key_files } = require('./p9_key_files');
const { summary_rows, console_table, results_markdown, record_cases } = require('./report');

const CASES = {
  P2: (env, log) => p2_startup(env, { rounds: 10, runs_per_round: 20, menu_runs: 10, log }),
  P1: (env, log) => p1_bridge(env, { rounds: 21, count: 50, log }),
  P3: (env, log) => p3_checkin(env, { rounds: 7, wallets: 100, log }),
  P4: (env, log) => p4_interrupt(env, { runs: 10, log }),
  P5: (env, log) => p5_block_delay(env, { runs: 2, count: 10, log }),
  P6: (env, log) => p6_latency(env, { rounds: 3, count: 10, log }),
  P6B: (env, log) => p6b_batch(env, { rounds: 3, count: 10, log }),
  P7: (env, log) => p7_parallel_bridges(env, { rounds: 1, wallets: 200, log }),
  P8: (env, log) => p8_parallel_checkins(env, { rounds: 1, wallets: 10000, log }),
  P9: (env, log) => p9_key_files(env, { files: 100, runs: 3, log }),
};

function environment() {
  const read = (name) => {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set; start the bench with bench/run.sh`);
    return value;
  };
  return {
    binary: read('BENCH_BINARY'),
    floor_c: read('BENCH_FLOOR_C'),
    spawn_time: read('BENCH_SPAWN_TIME'),
    hello: read('BENCH_HELLO'),
    cast: read('BENCH_CAST'),
    contracts: read('BENCH_CONTRACTS'),
    // The cases that start no chain (check-in, start-up, Ctrl+C) never ask one; the settings
    // still need an address, and nothing listens on the discard port.
    rpc: 'http://127.0.0.1:9',
    portal: '0x0000000000000000000000000000000000000001',
    standin_url: read('BENCH_STANDIN'),
    results_path: read('BENCH_RESULTS'),
  };
}

// Ends through process.exit, so the programs still running are killed on the way out.
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(130));

async function main() {
  const env = environment();
  const args = process.argv.slice(2);
  const record = args.includes('--record');
  const asked = args.filter((arg) => arg !== '--record').map((name) => name.toUpperCase());
  for (const name of asked) if (!CASES[name]) throw new Error(`unknown case ${name}; cases: ${Object.keys(CASES).join(' ')}`);
  const chosen = asked.length ? Object.keys(CASES).filter((name) => asked.includes(name)) : Object.keys(CASES);

  const log = (line) => process.stdout.write(`  ${line}\n`);
  const results = {};
  const started = new Date();
  const load_before = os.loadavg();
  for (const name of chosen) {
    process.stdout.write(`${name} ...\n`);
    results[name] = await CASES[name](env, log);
  }
  // Other work on the machine shows in the spread of the samples; the record says how much.
  results.load = { before: load_before, after: os.loadavg() };
  const rows = summary_rows(results);
  process.stdout.write('\n' + console_table(rows) + '\n');
  if (chosen.length === Object.keys(CASES).length) {
    fs.writeFileSync(env.results_path, results_markdown(results, rows, started));
    process.stdout.write(`\nwritten: ${env.results_path}\n`);
  } else if (record) {
    const earlier = fs.readFileSync(env.results_path, 'utf8');
    fs.writeFileSync(env.results_path, record_cases(earlier, results, rows, started, chosen));
    process.stdout.write(`\nrecorded ${chosen.join(' ')} in: ${env.results_path}\n`);
  }
}

main().catch((error) => {
  process.stderr.write(`bench failed: ${error.stack || error.message}\n`);
  process.exit(1);
});
