// P2: start-up to the menu prompt, and the peak resident memory at that prompt.
'use strict';

const { DEV_KEYS, median, make_workdir, bench_config } = require('./common');
const { Program, memory_kb, pss_kb, rss_by_mapping } = require('./program');

/// Times from spawning the program to reading "请输入选项 (1-5): ", and reads the memory
/// figures right before answering 5 (leave).
async function p2_startup(env, { runs = 10, log = () => {} } = {}) {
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
  log(`P2: ${times.map((t) => t.toFixed(2)).join(' ')} ms`);
  const pick = (key) => median(memories.map((m) => m[key]));
  return { runs, times, memories, startup_ms: median(times), hwm_kb: pick('hwm'), anon_kb: pick('anon'), file_kb: pick('file'), pss_kb: pick('pss'), mappings };
}

module.exports = { p2_startup };
