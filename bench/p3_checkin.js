// P3: a check-in pass of 100 and of 1,000 wallets against the stand-in; how the time and the
// peak resident memory grow with the number of wallets.
'use strict';

const { ethers, median, make_workdir, bench_config, http_request } = require('./common');
const { Program, memory_kb } = require('./program');

/// `count` deterministic keys: keccak-256 of the index as a 32-byte word, each a valid
/// secp256k1 key (ethers refuses one that is not).
function generated_keys(count) {
  const keys = [];
  for (let i = 0; keys.length < count; ++i) {
    const key = ethers.keccak256(ethers.toBeHex(i + 1, 32));
    try {
      new ethers.Wallet(key);
      keys.push(key);
    } catch {
      // zero or not below the group order: skip
    }
  }
  return keys;
}

// Medians of the time per wallet over the first and the last tenth of the pass, and overall.
function per_wallet(wallet_at, end_ms) {
  const steps = wallet_at.map((at, i) => (i + 1 < wallet_at.length ? wallet_at[i + 1] : end_ms) - at);
  const tenth = Math.max(1, Math.floor(steps.length / 10));
  return { all: median(steps), first: median(steps.slice(0, tenth)), last: median(steps.slice(-tenth)) };
}

/// One pass: from choosing 2 to the first countdown text; the memory figures right then.
async function one_pass(env, dir, count) {
  // Every wallet may check in again, so each pass makes both calls for every wallet.
  await http_request(`${env.standin_url}/__control?reset=1`, 'POST');
  const program = new Program(env.binary, dir);
  try {
    await program.wait_for('请输入选项 (1-5): ');
    const started = program.answer('2');
    const countdown = await program.wait_for('\r下次打卡将在 86400 秒后开始...');
    const memory = memory_kb(program.pid);
    const done = (program.text.match(/打卡成功！/g) || []).length;
    if (done !== count) throw new Error(`tarnwick: ${done} of ${count} check-ins succeeded: ${program.text.slice(-600)}`);
    // When each wallet's first line was read: how the time of one wallet moves along the pass.
    const wallet_at = program.matches(/处理钱包 \d+\/\d+: /g).map(({ at_ms }) => at_ms);
    program.interrupt();
    await program.finish(countdown.end);
    return { ms: countdown.at_ms - started, memory, lead_in_ms: wallet_at[0] - started, wallet_ms: per_wallet(wallet_at, countdown.at_ms) };
  } finally {
    program.kill();
  }
}

async function p3_checkin(env, { runs = 3, sizes = [100, 1000], log = () => {} } = {}) {
  const keys = generated_keys(Math.max(...sizes));
  const results = {};
  for (const size of sizes) {
    const config = bench_config({ api_base: env.standin_url, rpc: env.rpc, portal: env.portal });
    const dir = make_workdir(config, keys.slice(0, size));
    const passes = [];
    for (let run = 1; run <= runs; ++run) passes.push(await one_pass(env, dir, size));
    results[size] = {
      times: passes.map((p) => p.ms),
      hwms: passes.map((p) => p.memory.hwm),
      ms: median(passes.map((p) => p.ms)),
      hwm_kb: median(passes.map((p) => p.memory.hwm)),
      lead_in_ms: median(passes.map((p) => p.lead_in_ms)),
      wallet_ms: {
        all: median(passes.map((p) => p.wallet_ms.all)),
        first: median(passes.map((p) => p.wallet_ms.first)),
        last: median(passes.map((p) => p.wallet_ms.last)),
      },
    };
    const w = results[size].wallet_ms;
    log(`P3 ${size} wallets: ${results[size].times.map((t) => t.toFixed(0)).join(' ')} ms, VmHWM ${results[size].hwms.join(' ')} kB; ` +
      `lead-in ${results[size].lead_in_ms.toFixed(1)} ms, per wallet ${w.all.toFixed(3)} ms (first tenth ${w.first.toFixed(3)}, last tenth ${w.last.toFixed(3)})`);
  }
  await http_request(`${env.standin_url}/__control?reset=1`, 'POST');
  const [small, large] = sizes;
  return {
    runs,
    sizes,
    results,
    time_ratio: results[large].ms / results[small].ms,
    hwm_growth_kb: results[large].hwm_kb - results[small].hwm_kb,
  };
}

module.exports = { p3_checkin, generated_keys };
