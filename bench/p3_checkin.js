// P3: a check-in pass of 100 wallets against the stand-in, per wallet, against a Python client
// making the same two requests per wallet over one kept-alive connection.
'use strict';

const fs = require('fs');
const path = require('path');
const { ethers, median, spread, make_workdir, bench_config, http_request, run_command } = require('./common');
const { Program } = require('./program');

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

/// The program's pass: from choosing 2 to the first countdown text.
async function tarnwick_pass(env, dir, count) {
  const program = new Program(env.binary, dir);
  try {
    await program.wait_for('请输入选项 (1-5): ');
    const started = program.answer('2');
    const countdown = await program.wait_for('\r下次打卡将在 86400 秒后开始...', 0, 600000);
    const done = (program.text.match(/打卡成功！/g) || []).length;
    if (done !== count) throw new Error(`tarnwick: ${done} of ${count} check-ins succeeded: ${program.text.slice(-600)}`);
    // When each wallet's first line was read: how the time of one wallet moves along the pass.
    const wallet_at = program.matches(/处理钱包 \d+\/\d+: /g).map(({ at_ms }) => at_ms);
    program.interrupt();
    await program.finish(countdown.end);
    return { ms: countdown.at_ms - started, lead_in_ms: wallet_at[0] - started, wallet_ms: per_wallet(wallet_at, countdown.at_ms) };
  } finally {
    program.kill();
  }
}

/// The Python client's pass (checkin_client.py) over the same wallets: its own clock.
async function python_pass(env, addresses_file) {
  const out = await run_command('python3', [path.join(__dirname, 'checkin_client.py'), env.standin_url, addresses_file]);
  const { total_ms, connections } = JSON.parse(out);
  return { ms: total_ms, connections };
}

/// Rounds of one pass each of the program and of the Python client over the same `wallets`,
/// the stand-in reset before each pass so every wallet makes both requests; the order turns
/// from round to round and the ratio is taken within the round.
async function p3_checkin(env, { rounds = 5, wallets = 100, log = () => {} } = {}) {
  const keys = generated_keys(wallets);
  const dir = make_workdir(bench_config({ api_base: env.standin_url, rpc: env.rpc, portal: env.portal }), keys);
  const addresses_file = path.join(dir, 'addresses.txt');
  fs.writeFileSync(addresses_file, keys.map((key) => new ethers.Wallet(key).address.toLowerCase()).join('\n') + '\n');
  const reset = () => http_request(`${env.standin_url}/__control?reset=1`, 'POST');
  const samples = { tarnwick: [], python: [] }; // ms per wallet
  const ratios = [];
  const passes = [];
  let python_connections = 0;
  for (let round = 0; round < rounds; ++round) {
    const per_wallet_ms = {};
    for (const peer of round % 2 ? ['python', 'tarnwick'] : ['tarnwick', 'python']) {
      await reset();
      const pass = peer === 'tarnwick' ? await tarnwick_pass(env, dir, wallets) : await python_pass(env, addresses_file);
      if (peer === 'tarnwick') passes.push(pass);
      else python_connections = Math.max(python_connections, pass.connections);
      per_wallet_ms[peer] = pass.ms / wallets;
      samples[peer].push(per_wallet_ms[peer]);
    }
    ratios.push(per_wallet_ms.tarnwick / per_wallet_ms.python);
    log(`P3 round ${round + 1}/${rounds}: ms per wallet tarnwick ${per_wallet_ms.tarnwick.toFixed(3)}, python ${per_wallet_ms.python.toFixed(3)}; ratio ${ratios.at(-1).toFixed(2)}`);
  }
  await reset();
  return {
    rounds, wallets, samples, python_connections,
    per_wallet: { tarnwick: spread(samples.tarnwick), python: spread(samples.python) },
    ratio: { values: ratios, ...spread(ratios) },
    lead_in_ms: median(passes.map((p) => p.lead_in_ms)),
    first_tenth_ms: median(passes.map((p) => p.wallet_ms.first)),
    last_tenth_ms: median(passes.map((p) => p.wallet_ms.last)),
  };
}

module.exports = { p3_checkin, generated_keys };
