// P4: Ctrl+C while a request waits on a points service that never answers: how long until the
// menu frame's question shows.
'use strict';

const { DEV_KEYS, now_ms, median, make_workdir, bench_config, http_request } = require('./common');
const { Program } = require('./program');

// Polls the stand-in's request log until the status request shows in it.
async function status_request_seen(standin_url, limit_ms = 10000) {
  const deadline = now_ms() + limit_ms;
  while (now_ms() < deadline) {
    const { body } = await http_request(`${standin_url}/__requests`);
    if (JSON.parse(body).some((r) => r.path === '/checkin/status/simple')) return;
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  throw new Error('the stand-in never saw the status request');
}

async function p4_interrupt(env, { runs = 10, log = () => {} } = {}) {
  const dir = make_workdir(bench_config({ api_base: env.standin_url, rpc: env.rpc, portal: env.portal }), [DEV_KEYS[1]]);
  const times = [];
  try {
    for (let run = 1; run <= runs; ++run) {
      await http_request(`${env.standin_url}/__control?reset=1&body=hang`, 'POST');
      const program = new Program(env.binary, dir);
      try {
        await program.wait_for('请输入选项 (1-5): ');
        program.answer('2');
        await status_request_seen(env.standin_url);
        const sent = program.interrupt();
        const question = await program.wait_for('返回主菜单？(y/n): ');
        if (!program.text.includes('已停止自动每日打卡，返回主菜单。')) throw new Error('the loop did not stop as it should');
        times.push(question.at_ms - sent);
        await program.finish(question.index);
      } finally {
        program.kill();
      }
    }
  } finally {
    await http_request(`${env.standin_url}/__control?reset=1`, 'POST');
  }
  log(`P4: ${times.map((t) => t.toFixed(2)).join(' ')} ms`);
  return { runs, times, ms: median(times) };
}

module.exports = { p4_interrupt };
