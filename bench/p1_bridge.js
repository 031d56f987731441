// P1: a bridge run of 20 transactions for one wallet, per transaction: the program against the
// C floor and the Python floor (floor.c, floor.py), each peer on a fresh chain of its own in
// every round, so no peer measures on a longer chain than another; the order of the peers
// turns from round to round. Ratios are taken within a round.
'use strict';

const { DEV_KEYS, ethers, spread, make_workdir, bench_config, fresh_chain } = require('./common');
const { Program } = require('./program');
const { write_plan, run_floor } = require('./floors');

const AMOUNT_ETH = '0.0001';
const AMOUNT_WEI = ethers.parseEther(AMOUNT_ETH);
// One wallet for every peer: each starts from nonce 0 on its fresh chain, so all do the same.
const KEY = DEV_KEYS[1];

/// The program: menu 1, amount, count against `rpc`; timed from the count's answer to the
/// menu frame's question, so start-up and the prompts are left out. `batch_reads`, when given,
/// is written as runtime.batch_reads.
async function tarnwick_run(env, rpc, portal, count, { batch_reads } = {}) {
  const dir = make_workdir(bench_config({ api_base: env.standin_url, rpc, portal, batch_reads }), [KEY]);
  const program = new Program(env.binary, dir);
  try {
    const started = await program.start_bridge(AMOUNT_ETH, count);
    const question = await program.wait_for('返回主菜单？(y/n): ', 0, 600000);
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

/// A floor's run of `count` bridges against `port` (the chain's own, or a relay's in front of
/// it); the plan is written and signed before, outside the floor's clock.
async function floor_run(env, kind, chain, port, count) {
  const plan = await write_plan(chain, KEY, count, AMOUNT_WEI);
  const result = await run_floor(env, kind, port, plan);
  return { ms: result.total_ms, requests: result.requests, empty_receipts: result.empty_receipts, connections: result.connections };
}

const PEERS = ['tarnwick', 'c', 'python'];

/// One peer's run on a fresh chain.
async function on_fresh_chain(env, peer, count) {
  const chain = await fresh_chain(env);
  try {
    if (peer === 'tarnwick') return await tarnwick_run(env, chain.url, chain.portal, count);
    return await floor_run(env, peer, chain, chain.port, count);
  } finally {
    await chain.stop();
  }
}

async function p1_bridge(env, { rounds = 5, count = 20, log = () => {} } = {}) {
  const samples = Object.fromEntries(PEERS.map((peer) => [peer, []])); // ms per transaction
  const floor_requests = { c: [], python: [] }; // per transaction
  const receipt_waits = [];
  const ratios = { python: [], c: [], python_over_c: [] };
  for (let round = 0; round < rounds; ++round) {
    const order = PEERS.map((_, i) => PEERS[(i + round) % PEERS.length]);
    const per_tx = {};
    for (const peer of order) {
      const result = await on_fresh_chain(env, peer, count);
      per_tx[peer] = result.ms / count;
      samples[peer].push(per_tx[peer]);
      if (result.receipt_waits && peer === 'tarnwick') receipt_waits.push(...result.receipt_waits);
      if (result.requests) floor_requests[peer].push(result.requests / count);
    }
    ratios.python.push(per_tx.tarnwick / per_tx.python);
    ratios.c.push(per_tx.tarnwick / per_tx.c);
    ratios.python_over_c.push(per_tx.python / per_tx.c);
    log(`P1 round ${round + 1}/${rounds}: ms per transaction ` + PEERS.map((p) => `${p} ${per_tx[p].toFixed(2)}`).join(', ') +
      `; tarnwick ÷ python ${ratios.python.at(-1).toFixed(2)}, ÷ c ${ratios.c.at(-1).toFixed(2)}`);
  }
  return {
    rounds, count, samples, receipt_waits, floor_requests,
    per_tx: Object.fromEntries(PEERS.map((peer) => [peer, spread(samples[peer])])),
    ratios: Object.fromEntries(Object.entries(ratios).map(([name, values]) => [name, { values, ...spread(values) }])),
  };
}

module.exports = { p1_bridge, tarnwick_run, floor_run, AMOUNT_ETH };
