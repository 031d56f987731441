// The program driven through pipes, with every piece of its output time-stamped, and a look
// at a process's memory.
'use strict';

const child_process = require('child_process');
const fs = require('fs');
const path = require('path');
const { now_ms } = require('./common');

// Killed when the bench ends, however it ends, so none is left behind.
const live_programs = new Set();
process.on('exit', () => live_programs.forEach((program) => program.kill()));

/// The program started in `dir` with its standard input and output on pipes. Every chunk of
/// output is stamped with the time it was read, so a text's arrival time is known to the
/// chunk, whoever asks for it later.
class Program {
  constructor(binary, dir) {
    this.started_ms = now_ms();
    this.child = child_process.spawn(binary, [], { cwd: dir, stdio: ['pipe', 'pipe', 'pipe'] });
    this.text = '';
    this.chunks = []; // { end, at_ms }: where each read chunk ended in `text`, and when it came
    this.stderr = '';
    this.waiters = [];
    this.exit = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => this.on_output(chunk, now_ms()));
    this.child.stderr.on('data', (chunk) => (this.stderr += chunk));
    live_programs.add(this);
    this.child.on('exit', () => (live_programs.delete(this), this.fail_waiters()));
  }

  get pid() {
    return this.child.pid;
  }

  on_output(chunk, at_ms) {
    const from = this.text.length;
    this.text += chunk;
    this.chunks.push({ end: this.text.length, at_ms });
    this.waiters = this.waiters.filter((waiter) => {
      const index = this.text.indexOf(waiter.needle, Math.max(waiter.from, from - waiter.needle.length));
      if (index < 0) return true;
      waiter.resolve({ at_ms, index, end: index + waiter.needle.length });
      return false;
    });
  }

  fail_waiters() {
    // Output still in the pipe arrives before 'exit' is handled by the stream only sometimes.
    setImmediate(() => {
      for (const waiter of this.waiters)
        waiter.reject(new Error(`program ended before "${waiter.needle}"; output tail: ${this.text.slice(-400)}`));
      this.waiters = [];
    });
  }

  /// When the output up to offset `end` had been read.
  time_at(end) {
    let low = 0;
    let high = this.chunks.length - 1;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (this.chunks[middle].end >= end) high = middle;
      else low = middle + 1;
    }
    return this.chunks[low].at_ms;
  }

  /// Every occurrence of `pattern` (a global RegExp) with the time it was read.
  matches(pattern) {
    return [...this.text.matchAll(pattern)].map((match) => ({
      match,
      at_ms: this.time_at(match.index + match[0].length),
    }));
  }

  /// Resolves with { at_ms, index, end } when `needle` shows in the output at or after `from`.
  wait_for(needle, from = 0, timeout_ms = 120000) {
    const index = this.text.indexOf(needle, from);
    if (index >= 0) {
      const end = index + needle.length;
      return Promise.resolve({ at_ms: this.time_at(end), index, end });
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for "${needle}"`)), timeout_ms);
      this.waiters.push({
        needle,
        from,
        resolve: (value) => (clearTimeout(timer), resolve(value)),
        reject: (error) => (clearTimeout(timer), reject(error)),
      });
    });
  }

  /// Writes one answer line; returns the time just before the write.
  answer(text) {
    const at_ms = now_ms();
    this.child.stdin.write(text + '\n');
    return at_ms;
  }

  /// Chooses menu 1 and answers its two prompts; returns the time just before the count's
  /// answer, when the run begins.
  async start_bridge(amount, count) {
    await this.wait_for('请输入选项 (1-5): ');
    this.answer('1');
    await this.wait_for('请输入桥接 ETH 数量: ');
    this.answer(amount);
    await this.wait_for('请输入每个钱包交易次数: ');
    return this.answer(String(count));
  }

  /// Sends SIGINT; returns the time just before it.
  interrupt() {
    const at_ms = now_ms();
    this.child.kill('SIGINT');
    return at_ms;
  }

  /// Answers "n" to the menu frame's question and waits for the program to end with status 0.
  async finish(from = 0) {
    await this.wait_for('返回主菜单？(y/n): ', from);
    this.answer('n');
    const { code, signal } = await this.exit;
    if (code !== 0) throw new Error(`program ended with ${code ?? signal}; stderr: ${this.stderr.slice(-400)}`);
  }

  kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
  }
}

/// The memory lines of /proc/<pid>/status, in kB: VmHWM (peak RSS), VmRSS, RssAnon, RssFile.
function memory_kb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const read = (name) => Number((status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm')) || [])[1]);
  return { hwm: read('VmHWM'), rss: read('VmRSS'), anon: read('RssAnon'), file: read('RssFile') };
}

/// Proportional set size (shared pages divided among the processes that map them), in kB.
function pss_kb(pid) {
  const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number((rollup.match(/^Pss:\s+(\d+) kB/m) || [])[1]);
}

/// Resident memory per mapped file (and "[anon]" for the rest) from /proc/<pid>/smaps, in kB,
/// largest first: which libraries the resident pages belong to.
function rss_by_mapping(pid) {
  const totals = new Map();
  let name = '[anon]';
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const header = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/);
    if (header) {
      const mapped = header[1].trim();
      name = mapped.startsWith('/') ? path.basename(mapped) : mapped || '[anon]';
      continue;
    }
    const rss = line.match(/^Rss:\s+(\d+) kB/);
    if (rss) totals.set(name, (totals.get(name) || 0) + Number(rss[1]));
  }
  return [...totals.entries()].sort((a, b) => b[1] - a[1]);
}

module.exports = { Program, memory_kb, pss_kb, rss_by_mapping };
