// P2: start-up and memory. `tarnwick --version` against a bare program linked with the same
// shared libraries (hello_same_libs), each spawned and waited for by spawn_time, in rounds that
// alternate the two; the ratio is taken within a round. The peak resident memory at the menu
// prompt (VmHWM) against the peak of `cast --version` (ru_maxrss). Also, for the record: the
// time to the menu prompt and cast's own --version time.
'use strict';

const child_process = require('child_process');
const { DEV_KEYS, median, spread, make_workdir, bench_config } = require('./common');
const { Program, memory_kb, pss_kb, rss_by_mapping } = require('./program');

/// `runs` runs of `argv` through spawn_time: [{ ms, maxrss_kb }].
function spawned(env, runs, argv) {
  const out = child_process.execFileSync(env.spawn_time, [String(runs), ...argv], { encoding: 'utf8' });
  return out.trim().split('\n').map((line) => {
    const [ms, kb] = line.split(' ').map(Number);
    return { ms, maxrss_kb: kb };
  });
}

/// Times from spawning the program to reading "请输入选项 (1-5): ", and reads the memory
/// figures right before answering 5 (leave).
async function to_menu(env, runs) {
  const dir = make_workdir(bench_config({ api_base: env.standin_url, rpc: env.rpc, portal: env.portal }), [DEV_KEYS[1]]);
  const times = [];
  const memories = [];
  let mappings = [];
  for (let run = 1; run <= runs; ++run) {
    const program = new Program(env.binary, dir);
    try {
      const menu = await program.wait_for('请输入选项 (1-5): ');
      times.push(menu.at_ms - program.started_ms);
      memories.push({ ...memory_kb(program.pid), pss: pss_kb(program.pid) });
      if (run === runs) mappings = rss_by_mapping(program.pid);
      program.answer('5');
      const { code } = await program.exit;
      if (code !== 0) throw new Error(`tarnwick ended with ${code} after choice 5`);
    } finally {
      program.kill();
    }
  }
  return { times, memories, mappings };
}

async function p2_startup(env, { rounds = 10, runs_per_round = 20, menu_runs = 10, log = () => {} } = {}) {
  const version = { tarnwick: [], hello: [], cast: [] }; // medians per round, ms
  const ratios = [];
  const cast_peaks = [];
  for (let round = 0; round < rounds; ++round) {
    const order = round % 2 === 0 ? ['tarnwick', 'hello'] : ['hello', 'tarnwick'];
    const per_round = {};
    for (const peer of order) {
      const argv = peer === 'tarnwick' ? [env.binary, '--version'] : [env.hello];
      per_round[peer] = median(spawned(env, runs_per_round, argv).map((r) => r.ms));
      version[peer].push(per_round[peer]);
    }
    const cast = spawned(env, 3, [env.cast, '--version']);
    version.cast.push(median(cast.map((r) => r.ms)));
    cast_peaks.push(...cast.map((r) => r.maxrss_kb));
    ratios.push(per_round.tarnwick / per_round.hello);
    log(`P2 round ${round + 1}/${rounds}: --version tarnwick ${per_round.tarnwick.toFixed(2)} ms, ` +
      `hello ${per_round.hello.toFixed(2)} ms, ratio ${ratios.at(-1).toFixed(2)}; cast ${version.cast.at(-1).toFixed(2)} ms`);
  }
  const menu = await to_menu(env, menu_runs);
  const pick = (key) => median(menu.memories.map((m) => m[key]));
  const hwm_kb = pick('hwm');
  const cast_kb = median(cast_peaks);
  log(`P2: to the menu ${menu.times.map((t) => t.toFixed(2)).join(' ')} ms; VmHWM ${hwm_kb} kB, cast --version ${cast_kb} kB`);
  return {
    rounds, runs_per_round, menu_runs, version, cast_peaks,
    version_ms: Object.fromEntries(Object.entries(version).map(([peer, values]) => [peer, spread(values)])),
    ratio: { values: ratios, ...spread(ratios) },
    times: menu.times, memories: menu.memories, mappings: menu.mappings,
    startup_ms: median(menu.times), hwm_kb, cast_kb, memory_ratio: hwm_kb / cast_kb,
    anon_kb: pick('anon'), file_kb: pick('file'), pss_kb: pick('pss'),
  };
}

module.exports = { p2_startup };
