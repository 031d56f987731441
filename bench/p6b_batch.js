// P6b: runtime.batch_reads at a distant node: 10 bridges behind a relay that plays a node
// 100 ms away (relay.js: 100 ms for a new connection, 50 ms each way for every HTTP message),
// with the setting off and on, each run on a fresh chain. The round trips of a run are the
// relay's HTTP messages (a batch is one, however many requests it holds) and the connections it
// opened (each holds its first message back one round trip):
//   ratio = time with batch_reads ÷ (its round trips × 100 ms),
// the goal's figure; beside it, as P6 has it, the same run ÷ (round trips × 100 ms + the time
// of the same run through the relay at 0 ms), which leaves out what the program and the machine
// spend besides the distance.
'use strict';

const { spread, fresh_chain } = require('./common');
const { start_relay } = require('./floors');
const { tarnwick_run } = require('./p1_bridge');

const DELAY_MS = 100;

async function through_relay(env, batch_reads, count, delay_ms = DELAY_MS) {
  const chain = await fresh_chain(env);
  const relay = await start_relay(chain.port, delay_ms);
  try {
    const result = await tarnwick_run(env, relay.url, chain.portal, count, { batch_reads });
    const counts = relay.counts();
    const trips = counts.messages + counts.connections;
    return { ms: result.ms, trips, ...counts };
  } finally {
    await relay.stop();
    await chain.stop();
  }
}

async function p6b_batch(env, { rounds = 3, count = 10, log = () => {} } = {}) {
  const out = { off: [], on: [], base: [], ratios: [], base_ratios: [] };
  for (let round = 1; round <= rounds; ++round) {
    // The order turns from round to round, as the other cases' peers do.
    const modes = round % 2 ? [false, true] : [true, false];
    const runs = {};
    for (const batch_reads of modes) runs[batch_reads ? 'on' : 'off'] = await through_relay(env, batch_reads, count);
    const base = await through_relay(env, true, count, 0);
    const { on, off } = runs;
    const ratio = on.ms / (on.trips * DELAY_MS);
    out.off.push(off);
    out.on.push(on);
    out.base.push(base);
    out.ratios.push(ratio);
    out.base_ratios.push(on.ms / (on.trips * DELAY_MS + base.ms));
    log(`P6b round ${round}/${rounds}: ${count} bridges at ${DELAY_MS} ms: ${(off.ms / 1000).toFixed(2)} s without batch_reads ` +
      `(${(off.trips / count).toFixed(2)} round trips per transaction), ${(on.ms / 1000).toFixed(2)} s with it ` +
      `(${(on.trips / count).toFixed(2)}), ${base.ms.toFixed(0)} ms with it at 0 ms; ratio ${ratio.toFixed(3)}`);
  }
  return {
    rounds, count, delay_ms: DELAY_MS, ratio: spread(out.ratios), base_ratio: spread(out.base_ratios),
    off_s: spread(out.off.map((r) => r.ms / 1000)), on_s: spread(out.on.map((r) => r.ms / 1000)),
    runs: out,
  };
}

module.exports = { p6b_batch };
