// P1: a bridge run of 20 transactions for one wallet, per transaction: the program against
// `cast send`, an ethers script and the floor (floor_bridge.js), taken in turns so that any
// drift of the node (a longer chain, a warmer cache) falls on all four alike.
'use strict';

const path = require('path');
const { DEV_KEYS, ethers, now_ms, median, make_workdir, bench_config, run_command } = require('./common');
const { Program } = require('./program');

const AMOUNT_ETH = '0.0001';
const AMOUNT_WEI = ethers.parseEther(AMOUNT_ETH).toString();
const SIGNATURE = 'depositTransaction(address,uint256,uint64,bool,bytes)';

/// The program: menu 1, amount, count; timed from the count's answer to the menu frame's
/// question, so start-up and the prompts are left out.
async function tarnwick_run(env, key, count) {
  const dir = make_workdir(bench_config({ api_base: env.standin_url, rpc: env.rpc, portal: env.portal }), [key]);
  const program = new Program(env.binary, dir);
  try {
    const started = await program.start_bridge(AMOUNT_ETH, count);
    const question = await program.wait_for('返回主菜单？(y/n): ');
    const successes = (program.text.match(/桥接成功！TX: 0x[0-9a-fA-F]{64}/g) || []).length;
    if (successes !== count) throw new Error(`tarnwick: ${successes} of ${count} bridges succeeded: ${program.text.slice(-600)}`);
    await program.finish(question.index);
    // Per transaction, from its "交易已发送" line to its success line: the receipt wait.
    const sent = program.matches(/交易已发送: (0x[0-9a-f]{64})/gi);
    const seen = new Map(program.matches(/桥接成功！TX: (0x[0-9a-f]{64})/gi).map(({ match, at_ms }) => [match[1], at_ms]));
    const receipt_waits = sent.map(({ match, at_ms }) => seen.get(match[1]) - at_ms);
    return { ms: question.at_ms - started, receipt_waits };
  } finally {
    program.kill();
  }
}

/// `cast send --legacy` of the same call, `count` times in a row, each waiting for its receipt.
async function cast_run(env, key, count) {
  const address = new ethers.Wallet(key).address;
  const args = ['send', '--legacy', '--rpc-url', env.rpc, '--private-key', key, env.portal, SIGNATURE,
    address, AMOUNT_WEI, '21000', 'false', '0x', '--value', AMOUNT_WEI];
  const started = now_ms();
  for (let i = 0; i < count; ++i) {
    const out = await run_command(env.cast, args);
    if (!/status\s+1/.test(out)) throw new Error(`cast send: no successful receipt: ${out.slice(0, 400)}`);
  }
  return { ms: now_ms() - started };
}

/// A Node script of ours (ethers_bridge.js, floor_bridge.js); its own clock, start-up left out.
async function script_run(env, script, key, count) {
  const out = await run_command(process.execPath, [path.join(__dirname, script), env.rpc, env.portal, String(count), AMOUNT_WEI], {
    env: { ...process.env, BENCH_KEY: key },
  });
  const { total_ms, empty_receipts } = JSON.parse(out);
  return { ms: total_ms, empty_receipts };
}

/// Runs every peer `runs` times; the figures are per transaction, in milliseconds.
async function p1_bridge(env, { runs = 5, count = 20, log = () => {} } = {}) {
  const keys = DEV_KEYS; // a wallet of its own for each peer; nonces simply go on
  const peers = {
    tarnwick: () => tarnwick_run(env, keys[1], count),
    cast: () => cast_run(env, keys[2], count),
    ethers: () => script_run(env, 'ethers_bridge.js', keys[3], count),
    floor: () => script_run(env, 'floor_bridge.js', keys[4], count),
  };
  const samples = Object.fromEntries(Object.keys(peers).map((name) => [name, []]));
  const receipt_waits = []; // the program's, per run: one list of its transactions' waits
  let floor_empty_receipts = 0;
  for (let run = 1; run <= runs; ++run) {
    for (const [name, measure] of Object.entries(peers)) {
      const result = await measure();
      samples[name].push(result.ms / count);
      if (result.receipt_waits) receipt_waits.push(result.receipt_waits);
      if (result.empty_receipts !== undefined) floor_empty_receipts += result.empty_receipts;
    }
    log(`P1 run ${run}/${runs}: ` + Object.entries(samples).map(([n, s]) => `${n} ${s[s.length - 1].toFixed(2)} ms`).join(', '));
  }
  const medians = Object.fromEntries(Object.entries(samples).map(([name, s]) => [name, median(s)]));
  return { runs, count, samples, medians, receipt_waits, floor_empty_receipts };
}

module.exports = { p1_bridge, tarnwick_run, AMOUNT_ETH };
