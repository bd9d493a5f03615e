// Figures of the page in headless chromium against the native build: the
// time from loading the page to PLOM's first screen, PLOM's paging (a key
// typed and the page redrawn) and TALVO's offline rendering ("save as WAV"
// in the page's own module, talvo-render --wav natively).
//   node web/bench/page_bench.mjs [BUILD_WEB_DIR [NATIVE_BUILD_DIR]]
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webBuild = path.resolve(process.argv[2] ?? path.join(source, 'build-web'));
const nativeBuild = path.resolve(process.argv[3] ?? path.join(source, 'build'));
process.env.PT_SITE_DIR ??= path.join(webBuild, 'site');
process.env.PT_NPM_DIR ??= path.join(webBuild, 'npm');
process.env.PT_NATIVE_BUILD_DIR ??= nativeBuild;
const { openSite } = await import('../tests/harness.mjs');

const LOADS = 5;
const KEYS = 60; // PgDn and PgUp in turn
const SONG_SECONDS = 120;
const PGDN = 0x51e0, PGUP = 0x49e0;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const msSince = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

function timeNative(tool, args, repeats = 5) {
  const times = [];
  for (let i = 0; i < repeats; ++i) {
    const t0 = process.hrtime.bigint();
    execFileSync(tool, args, { stdio: 'ignore' });
    times.push(msSince(t0));
  }
  return Math.min(...times);
}

const scratch = mkdtempSync(path.join(os.tmpdir(), 'pt-page-bench-'));
try {
  const loads = [];
  for (let i = 0; i < LOADS; ++i) {
    const site = await openSite();
    loads.push(await site.page.evaluate(() => window.plom.firstScreenMs));
    await site.close();
  }
  console.log(`page load to PLOM's first screen: ${median(loads).toFixed(0)} ms (median of ${LOADS}; ` +
    `from navigation start, fonts and sample fetched, modules compiled)`);

  const site = await openSite();
  const [pageKeyMs, machineKeyMs] = await site.page.evaluate(async ({ keys, pgdn, pgup }) => {
    const plom = window.plom;
    // The best of five rounds: the figure of the machine, not of a busy host.
    let best = [Infinity, Infinity];
    for (let round = 0; round < 5; ++round) {
      const t0 = performance.now();
      const run0 = plom.runMs;
      for (let i = 0; i < keys; ++i) {
        plom.machine.module._plom_keystroke(i % 2 === 0 ? pgdn : pgup);
        plom.wake();
        await plom.whenIdle();
      }
      const machine = (plom.runMs - run0) / keys;
      if (machine < best[1]) best = [(performance.now() - t0) / keys, machine];
    }
    return best;
  }, { keys: KEYS, pgdn: PGDN, pgup: PGUP });

  for (const font of ['ENG.FNT', 'HAN.FNT', 'SPECIAL.FNT', 'HANJA.FNT'])
    copyFileSync(path.join(nativeBuild, font), path.join(scratch, font));
  const sample = path.join(source, 'samples/yetnorae.txt');
  const script = Array.from({ length: KEYS }, (_, i) => (i % 2 === 0 ? 'PgDn' : 'PgUp')).join(' ');
  const render = path.join(nativeBuild, 'plom-render');
  const nativeKeys = timeNative(render, ['--program-dir', scratch, '--keys', script, sample]);
  const nativeNone = timeNative(render, ['--program-dir', scratch, sample]);
  const nativeKeyMs = (nativeKeys - nativeNone) / KEYS;
  console.log(`PLOM, a page key (PgDn, PgUp) and its redraw: ${machineKeyMs.toFixed(2)} ms of machine ` +
    `in the page, ${nativeKeyMs.toFixed(2)} ms native (plom-render): ` +
    `${(machineKeyMs / nativeKeyMs).toFixed(2)}x; with the canvas drawn ${pageKeyMs.toFixed(2)} ms`);

  await site.page.evaluate(() => window.showProgram('talvo'));
  const song = readFileSync(path.join(source, 'samples/ode.ims'));
  const bank = readFileSync(path.join(source, 'samples/demo.bnk'));
  const pageWavMs = await site.page.evaluate(async ({ song, bank, seconds }) => {
    const talvo = window.talvo;
    const machine = talvo.machine;
    machine.writeFile('/bench/ode.ims', Uint8Array.from(atob(song), (c) => c.charCodeAt(0)));
    machine.writeFile('/bench/demo.bnk', Uint8Array.from(atob(bank), (c) => c.charCodeAt(0)));
    machine.start(['/bench/ode.ims', '/bench/demo.bnk']);
    const times = [];
    for (let i = 0; i < 3; ++i) {
      const t0 = performance.now();
      machine.module.ccall('talvo_render_wav', 'number', ['string', 'number', 'number'],
        ['/bench/out.wav', seconds, 0]);
      times.push(performance.now() - t0);
      machine.module.FS.unlink('/bench/out.wav');
    }
    return Math.min(...times);
  }, { song: song.toString('base64'), bank: bank.toString('base64'), seconds: SONG_SECONDS });
  await site.close();

  const nativeWavMs = timeNative(path.join(nativeBuild, 'talvo-render'), ['--wav',
    path.join(scratch, 'ode.wav'), '--seconds', String(SONG_SECONDS),
    path.join(source, 'samples/ode.ims'), path.join(source, 'samples/demo.bnk')]);
  console.log(`TALVO, ${SONG_SECONDS} s of ode.ims to WAV at the chip's rate: ` +
    `${(SONG_SECONDS * 1000 / pageWavMs).toFixed(0)} s of song a second in the page, ` +
    `${(SONG_SECONDS * 1000 / nativeWavMs).toFixed(0)} native (talvo-render): ` +
    `${(pageWavMs / nativeWavMs).toFixed(2)}x the time`);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
