// P6: the bridge run behind a relay that plays a node 20 ms away (relay.js: 20 ms for a new
// connection, 10 ms each way for every request and answer). For the program and, as a check
// of the relay itself, the C floor, each run on a fresh chain:
//   ratio = time per transaction at 20 ms ÷ (requests per transaction × 20 ms + time per
//   transaction through the same relay at 0 ms),
// the requests counted from the relay's log of the 20 ms run. The 0 ms run carries the relay's
// own cost, so the ratio is 1 for a client whose only cost of the distance is one round trip
// per request; each extra connection costs it a further 20 ms.
'use strict';

const { spread, fresh_chain } = require('./common');
const { start_relay } = require('./floors');
const { tarnwick_run, floor_run } = require('./p1_bridge');

const DELAY_MS = 20;

async function through_relay(env, peer, delay_ms, count) {
  const chain = await fresh_chain(env);
  const relay = await start_relay(chain.port, delay_ms);
  try {
    const result = peer === 'tarnwick' ? await tarnwick_run(env, relay.url, chain.portal, count)
      : await floor_run(env, peer, chain, relay.port, count);
    return { ms: result.ms / count, ...relay.counts() };
  } finally {
    await relay.stop();
    await chain.stop();
  }
}

async function p6_latency(env, { rounds = 3, count = 10, log = () => {} } = {}) {
  const peers = ['tarnwick', 'c'];
  const out = Object.fromEntries(peers.map((peer) => [peer, { ratios: [], runs: [] }]));
  for (let round = 1; round <= rounds; ++round) {
    for (const peer of peers) {
      const base = await through_relay(env, peer, 0, count);
      const far = await through_relay(env, peer, DELAY_MS, count);
      const requests = far.requests / count;
      const bound_base = requests * DELAY_MS + base.ms;
      const ratio = far.ms / bound_base;
      out[peer].ratios.push(ratio);
      out[peer].runs.push({
        base_ms: base.ms, far_ms: far.ms, requests, connections: far.connections / count,
        base_requests: base.requests / count, base_connections: base.connections / count, by_method: far.by_method,
      });
      log(`P6 round ${round}/${rounds} ${peer}: ${far.ms.toFixed(1)} ms per transaction at ${DELAY_MS} ms, ${base.ms.toFixed(2)} at 0 ms; ` +
        `${requests.toFixed(2)} requests and ${(far.connections / count).toFixed(2)} connections per transaction; ratio ${ratio.toFixed(3)}`);
    }
  }
  for (const peer of peers) out[peer].ratio = spread(out[peer].ratios);
  return { rounds, count, delay_ms: DELAY_MS, ...out };
}

module.exports = { p6_latency };
