// P9: 100 key files at geth's standard cost (scrypt n = 2^18, r = 8, p = 1): how soon the first
// wallet of a pass starts, and how long `check` takes to open them all, against one derivation
// measured by the program itself in the same run; and how the derivations scale with the cores.
'use strict';

const child_process = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { ethers, now_ms, median, spread, bench_config, run_command, http_request, sleep } = require('./common');
const { generated_keys } = require('./p3_checkin');

const PASSWORD = 'bench password';

function shell(command) {
  try {
    return child_process.execSync(command, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return '';
  }
}

/// The cores this process may run on (its affinity, as the program counts them).
function usable_cores() {
  return Number(shell('nproc')) || os.cpus().length;
}

/// A working folder whose keys come from `keys/`, with the password file beside it.
function key_folder_workdir(env, name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `tarnwick-p9-${name}-`));
  fs.mkdirSync(path.join(dir, 'config'));
  const config = bench_config({ api_base: env.standin_url, rpc: env.rpc, portal: env.portal });
  config.files = { ...config.files, keystore: 'keys' };
  fs.writeFileSync(path.join(dir, 'config', 'config.json'), JSON.stringify(config, null, 2));
  fs.writeFileSync(path.join(dir, 'password.txt'), PASSWORD + '\n', { mode: 0o600 });
  fs.mkdirSync(path.join(dir, 'keys'), { mode: 0o700 });
  return dir;
}

const program_env = (dir) => ({ ...process.env, TARNWICK_PASSWORD_FILE: path.join(dir, 'password.txt') });

/// The key files of `keys`, written by the program's own `import-keys` at its default cost, in
/// `parts` imports side by side (each folder has its own lock), then gathered into `into/keys`.
async function write_key_files(env, keys, into, parts) {
  const size = Math.ceil(keys.length / parts);
  await Promise.all(Array.from({ length: parts }, async (_, part) => {
    const dir = key_folder_workdir(env, `import${part}`);
    fs.writeFileSync(path.join(dir, 'accounts.txt'), keys.slice(part * size, (part + 1) * size).join('\n') + '\n');
    await run_command(env.binary, ['import-keys', 'accounts.txt'], { cwd: dir, env: program_env(dir) });
    for (const name of fs.readdirSync(path.join(dir, 'keys')))
      fs.renameSync(path.join(dir, 'keys', name), path.join(into, 'keys', name));
    fs.rmSync(dir, { recursive: true, force: true });
  }));
  const names = fs.readdirSync(path.join(into, 'keys')).sort();
  if (names.length !== keys.length) throw new Error(`import-keys wrote ${names.length} of ${keys.length} key files`);
  const kdf = JSON.parse(fs.readFileSync(path.join(into, 'keys', names[0]), 'utf8')).crypto.kdfparams;
  if (kdf.n !== 262144 || kdf.r !== 8 || kdf.p !== 1) throw new Error(`key files of the wrong cost: ${JSON.stringify(kdf)}`);
  return names;
}

/// A folder holding the first `count` of the key files in `from`.
function subset_workdir(env, from, names, count, kind = 'scrypt') {
  const dir = key_folder_workdir(env, `${kind}${count}`);
  for (const name of names.slice(0, count)) fs.copyFileSync(path.join(from, 'keys', name), path.join(dir, 'keys', name));
  for (const name of names.slice(0, count)) fs.chmodSync(path.join(dir, 'keys', name), 0o600);
  return dir;
}

/// The control of the scaling rows: `count` key files whose KDF is PBKDF2-HMAC-SHA256 of
/// `rounds` rounds, which needs next to no memory, so k of them on k cores slow down only for
/// want of free cores, where scrypt's 256 MiB each also share the memory's bandwidth. Written
/// here, as the version 3 format says (the program writes scrypt files only).
function write_pbkdf2_files(dir, keys, rounds) {
  const crypto = require('crypto');
  keys.forEach((key, i) => {
    const salt = crypto.randomBytes(32);
    const iv = crypto.randomBytes(16);
    const derived = crypto.pbkdf2Sync(Buffer.from(PASSWORD, 'utf8'), salt, rounds, 32, 'sha256');
    const cipher = crypto.createCipheriv('aes-128-ctr', derived.subarray(0, 16), iv);
    const ciphertext = Buffer.concat([cipher.update(Buffer.from(key.slice(2), 'hex')), cipher.final()]);
    const document = {
      address: new ethers.Wallet(key).address.slice(2).toLowerCase(),
      crypto: {
        cipher: 'aes-128-ctr', cipherparams: { iv: iv.toString('hex') }, ciphertext: ciphertext.toString('hex'),
        kdf: 'pbkdf2', kdfparams: { c: rounds, dklen: 32, prf: 'hmac-sha256', salt: salt.toString('hex') },
        mac: ethers.keccak256(Buffer.concat([derived.subarray(16, 32), ciphertext])).slice(2),
      },
      id: crypto.randomUUID(),
      version: 3,
    };
    fs.writeFileSync(path.join(dir, 'keys', `pbkdf2-${String(i).padStart(3, '0')}.json`), JSON.stringify(document), { mode: 0o600 });
  });
}

/// Runs the program with `args` in `dir`: every line with the time it was read (ms from
/// spawn), the peak resident memory (VmHWM, sampled every 20 ms), and the wall time to its
/// exit. `stop_at`: a line after which the program is sent SIGTERM (the time to its exit is
/// kept as `stop_ms`). `prefix`: a command in front (taskset).
function timed_run(env, dir, args, { stop_at, prefix = [] } = {}) {
  return new Promise((resolve, reject) => {
    const command = prefix.length ? prefix[0] : env.binary;
    const all_args = prefix.length ? [...prefix.slice(1), env.binary, ...args] : args;
    const started = now_ms();
    const child = child_process.spawn(command, all_args, { cwd: dir, env: program_env(dir), stdio: ['ignore', 'pipe', 'pipe'] });
    const lines = [];
    let pending = '';
    let peak_kb = 0;
    let stop_sent = null;
    const sample = setInterval(() => {
      try {
        // With taskset in front, the program is the child itself once taskset has exec'd it.
        const status = fs.readFileSync(`/proc/${child.pid}/status`, 'utf8');
        peak_kb = Math.max(peak_kb, Number((status.match(/^VmHWM:\s+(\d+) kB/m) || [])[1] || 0));
      } catch {
        // gone already
      }
    }, 20);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      const at = now_ms() - started;
      pending += chunk;
      for (let end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
        const text = pending.slice(0, end);
        pending = pending.slice(end + 1);
        lines.push({ text, at });
        if (stop_at && stop_sent === null && text.includes(stop_at)) {
          stop_sent = now_ms();
          child.kill('SIGTERM');
        }
      }
    });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      const ended = now_ms();
      clearInterval(sample);
      resolve({ lines, code, signal, stderr, ms: ended - started, peak_kb, stop_ms: stop_sent === null ? null : ended - stop_sent });
    });
  });
}

const line_at = (run, needle) => {
  const line = run.lines.find((l) => l.text.includes(needle));
  if (!line) throw new Error(`no line "${needle}" in: ${run.lines.map((l) => l.text).join(' | ')} ${run.stderr}`);
  return line.at;
};

/// One derivation as the program makes it: in `check` of one key file, from the key source's
/// line to the key item's line (reading the one file, asking the password file, deriving).
async function one_derivation(env, dir) {
  const run = await timed_run(env, dir, ['check']);
  return line_at(run, '私钥 1 个，均可导出地址') - line_at(run, '私钥来源: 密钥文件目录 keys');
}

/// `check` over every file of `dir`, which must report each as opened; `keys_ms`: from the key
/// source's line to the key item's, the time the files took to open.
async function whole_check(env, dir, count, prefix = []) {
  const run = await timed_run(env, dir, ['check'], { prefix });
  run.keys_ms = line_at(run, `私钥 ${count} 个，均可导出地址`) - line_at(run, '私钥来源: 密钥文件目录 keys');
  return run;
}

/// How one derivation slows when k run at once: k files on the first k cores (one round on k
/// threads), the time they take to open ÷ one file's on one core; for the scrypt files and the
/// PBKDF2 control, the widths and kinds turning in each round.
async function scaling(env, folders, widths, rounds) {
  const times = {};
  for (let round = 0; round < rounds; ++round)
    for (const kind of round % 2 ? ['pbkdf2', 'scrypt'] : ['scrypt', 'pbkdf2'])
      for (const k of widths) {
        const run = await whole_check(env, folders[kind][k], k, ['taskset', '-c', `0-${k - 1}`]);
        ((times[kind] ??= {})[k] ??= []).push(run.keys_ms);
      }
  const rows = [];
  for (const kind of ['scrypt', 'pbkdf2'])
    for (const k of widths) rows.push({ kind, cores: k, ms: median(times[kind][k]), slowdown: median(times[kind][k]) / median(times[kind][1]) });
  return rows;
}

async function p9_key_files(env, { files = 100, runs = 3, derivation_runs = 5, pbkdf2_rounds = 2000000, log = () => {} } = {}) {
  const cores = usable_cores();
  const load_before = os.loadavg();
  const keys = generated_keys(files);
  const all = key_folder_workdir(env, 'all');
  const made = now_ms();
  const names = await write_key_files(env, keys, all, Math.min(cores, 10));
  log(`P9: ${files} key files written by import-keys in ${((now_ms() - made) / 1000).toFixed(1)} s (outside every clock); ${cores} cores`);
  const widths = [...new Set([1, 2, 4, 8, 12, cores].filter((k) => k <= Math.min(cores, files)))].sort((a, b) => a - b);
  const folders = { scrypt: {}, pbkdf2: {} };
  for (const k of widths) {
    folders.scrypt[k] = subset_workdir(env, all, names, k);
    folders.pbkdf2[k] = key_folder_workdir(env, `pbkdf2-${k}`);
    write_pbkdf2_files(folders.pbkdf2[k], keys.slice(0, k), pbkdf2_rounds);
  }
  const reset = () => http_request(`${env.standin_url}/__control?reset=1`, 'POST');
  try {
    const derivation = [];
    for (let i = 0; i < derivation_runs; ++i) derivation.push(await one_derivation(env, folders.scrypt[1]));
    const t1 = median(derivation);
    log(`P9: one derivation ${derivation.map((v) => v.toFixed(0)).join(' ')} ms`);

    // A pass over all files, one wallet at a time: its first wallet's line, then a stop.
    const first_line = [];
    const stop = [];
    for (let i = 0; i < runs; ++i) {
      await reset();
      const run = await timed_run(env, all, ['checkin'], { stop_at: `处理钱包 1/${files}` });
      first_line.push(line_at(run, `处理钱包 1/${files}`));
      if (run.code !== 143) throw new Error(`the stopped pass ended with ${run.code ?? run.signal}: ${run.stderr}`);
      stop.push(run.stop_ms);
      await sleep(200);
    }
    log(`P9: first wallet's line ${first_line.map((v) => v.toFixed(0)).join(' ')} ms; SIGTERM → exit ${stop.map((v) => v.toFixed(1)).join(' ')} ms`);

    const check = [];
    for (let i = 0; i < runs; ++i) check.push(await whole_check(env, all, files));
    log(`P9: check of ${files} files ${check.map((r) => (r.ms / 1000).toFixed(2)).join(' ')} s, peak RSS ${check.map((r) => (r.peak_kb / 1024).toFixed(0)).join(' ')} MiB`);

    const scaled = await scaling(env, folders, widths, runs);
    log(`P9: one derivation's slowdown, k at once on k cores: ${scaled.map((s) => `${s.kind} ${s.cores}: ${s.slowdown.toFixed(2)}×`).join(', ')}`);

    const check_ms = check.map((r) => r.ms);
    const check_bound = (files * t1) / cores;
    return {
      files, cores, runs, pbkdf2_rounds,
      load: { before: load_before, after: os.loadavg() },
      derivation: { values: derivation, ...spread(derivation) },
      first_line: { values: first_line, ...spread(first_line) },
      first_ratio: median(first_line) / t1,
      stop_ms: { values: stop, ...spread(stop) },
      check: { values: check_ms, ...spread(check_ms) },
      check_ratio: median(check_ms) / check_bound,
      check_bound_ms: check_bound,
      check_peak_mib: median(check.map((r) => r.peak_kb / 1024)),
      scaling: scaled,
    };
  } finally {
    await reset();
    for (const dir of [all, ...Object.values(folders.scrypt), ...Object.values(folders.pbkdf2)])
      fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { p9_key_files };
