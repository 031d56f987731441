// P5: on a chain that makes a block every second, how long after the block that holds a bridge
// transaction the program shows that bridge's success line.
'use strict';

const { DEV_KEYS, now_ms, median, make_workdir, bench_config, rpc_client, fresh_chain } = require('./common');
const { Program } = require('./program');
const { AMOUNT_ETH } = require('./p1_bridge');

const POLL_MS = 5;

/// Stamps each new block with the time its number was first seen, polling eth_blockNumber
/// every POLL_MS milliseconds over one kept-alive connection.
function watch_blocks(url) {
  const rpc = rpc_client(url);
  const seen = new Map();
  let running = true;
  const done = (async () => {
    while (running) {
      const asked = now_ms();
      const number = Number(await rpc.call('eth_blockNumber'));
      if (!seen.has(number)) seen.set(number, now_ms());
      const left = POLL_MS - (now_ms() - asked);
      if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
    }
  })();
  return {
    seen,
    stop: async () => {
      running = false;
      await done;
      rpc.close();
    },
  };
}

async function bridge_run(env, chain, rpc, blocks, count) {
  const config = bench_config({ api_base: env.standin_url, rpc: chain.url, portal: chain.portal });
  const program = new Program(env.binary, make_workdir(config, [DEV_KEYS[5]]));
  try {
    await program.start_bridge(AMOUNT_ETH, count);
    const question = await program.wait_for('返回主菜单？(y/n): ', 0, 180000);
    await program.finish(question.index);
  } finally {
    program.kill();
  }
  const sent = new Map(program.matches(/交易已发送: (0x[0-9a-f]{64})/gi).map(({ match, at_ms }) => [match[1], at_ms]));
  const successes = program.matches(/桥接成功！TX: (0x[0-9a-f]{64})/gi);
  if (successes.length !== count) throw new Error(`tarnwick: ${successes.length} of ${count} bridges succeeded`);
  const samples = [];
  for (const { match, at_ms } of successes) {
    const hash = match[1];
    const block = Number((await rpc.call('eth_getTransactionReceipt', [hash])).blockNumber);
    const block_ms = blocks.seen.get(block);
    if (block_ms === undefined) throw new Error(`block ${block} of ${hash} was never seen by the watcher`);
    samples.push({ block, delay_ms: at_ms - block_ms, sent_to_block_ms: block_ms - sent.get(hash), sent_to_seen_ms: at_ms - sent.get(hash) });
  }
  return samples;
}

// Each run on a fresh chain making a block every second.
async function p5_block_delay(env, { runs = 2, count = 10, log = () => {} } = {}) {
  const samples = [];
  for (let run = 1; run <= runs; ++run) {
    const chain = await fresh_chain(env, ['--block-time', '1']);
    const rpc = rpc_client(chain.url);
    const blocks = watch_blocks(chain.url);
    try {
      const run_samples = await bridge_run(env, chain, rpc, blocks, count);
      samples.push(...run_samples);
      log(`P5 run ${run}/${runs}: delays ${run_samples.map((s) => s.delay_ms.toFixed(0)).join(' ')} ms`);
    } finally {
      await blocks.stop();
      rpc.close();
      await chain.stop();
    }
  }
  return { runs, count, poll_ms: POLL_MS, samples, ms: median(samples.map((s) => s.delay_ms)) };
}

module.exports = { p5_block_delay };
