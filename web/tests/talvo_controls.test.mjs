// TALVO's controls on the page. Pause holds the song where it is (neither
// the device's clock nor the machine moves) and goes on from there, by the
// button and by Space, also with the focus on another button; the volume
// and mute change what is played by their factor, never what is saved; the
// instruments the bank lacks are named.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { SOURCE_DIR, dropFiles, nativeTool, openSite, runTool, scratchDir } from './harness.mjs';

const HEADER_TOTAL_LENGTH = 38; // u32 LE: the song stops after this many ticks
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const frere = () => Buffer.from(readFileSync(path.join(SOURCE_DIR, 'samples/frere.ims')));

test('pause holds the time and the machine, and the song goes on from there', async () => {
  const site = await openSite('#talvo');
  const { page } = site;
  try {
    await page.evaluate(() => window.showProgram('talvo'));
    // Four beats: two seconds of song, then the two of the tail.
    const song = frere();
    song.writeUInt32LE(192, HEADER_TOTAL_LENGTH);
    await dropFiles(page, '#talvo', [{ name: 'four.ims', bytes: song }]);
    await page.waitForFunction(() => window.talvo.playing &&
      window.talvo.played > window.talvo.audio.sampleRate / 2);
    assert.doesNotMatch(await page.textContent('#talvo-state'), /not in the bank/);

    await page.click('#talvo-pause');
    await page.waitForFunction(() => window.talvo.devicePaused);
    await sleep(100);
    const held = () => page.evaluate(() => ({ played: window.talvo.played, made: window.talvo.made,
      time: document.getElementById('talvo-time').textContent }));
    const before = await held();
    await sleep(1000);
    assert.deepEqual(await held(), before, 'time or sound moved on while paused');
    // The sound queued when it paused is held, not played out.
    assert.ok(before.made > before.played, `${before.made - before.played} frames held`);
    assert.match(await page.textContent('#talvo-state'), /^paused four\.ims$/);
    assert.equal(await page.getAttribute('#talvo-pause', 'aria-pressed'), 'true');

    // Space on the Play button goes on, not plays the song again.
    await page.focus('#talvo-play');
    await page.keyboard.press('Space');
    await page.waitForFunction((at) => window.talvo.played > at, before.played);
    const first = await page.evaluate(() => window.talvo.played);
    const rate = await page.evaluate(() => window.talvo.audio.sampleRate);
    assert.ok(first - before.played < 0.1 * rate, `went on ${(first - before.played) / rate} s later`);
    assert.match(await page.textContent('#talvo-state'), /^playing four\.ims$/);
    await page.waitForFunction(() => !window.talvo.playing, null, { timeout: 20000 });
    const runs = (await page.textContent('#talvo-console')).match(/Bank Info/g) ?? [];
    assert.equal(runs.length, 1);
    // Every frame made was played, from the start to the key two seconds
    // after the song.
    const end = await page.evaluate(() => ({ played: window.talvo.played, made: window.talvo.made,
      total: window.talvo.total }));
    assert.equal(end.played, end.made);
    assert.ok(end.total >= 2 && Math.abs(end.made / rate - (end.total + 2)) < 0.05,
      `${end.made / rate} s played of a song of ${end.total} s and its tail`);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});

test('volume and mute change the sound played, not the WAV saved', async () => {
  const scratch = scratchDir();
  const site = await openSite('#talvo');
  const { page } = site;
  try {
    await page.evaluate(() => window.showProgram('talvo'));
    await page.click('#talvo-playlist button:text-is("ode.ims")');
    await page.waitForFunction(() => window.talvo.playing && window.talvo.gain);
    // What the worklet makes and what leaves the gain, side by side.
    await page.evaluate(() => {
      const { audio, node, gain } = window.talvo;
      window.taps = [new AnalyserNode(audio, { fftSize: 2048 }), new AnalyserNode(audio, { fftSize: 2048 })];
      node.connect(window.taps[0]);
      gain.connect(window.taps[1]);
    });
    // The factor of the sound played over the sound made, over a second.
    const factor = () => page.evaluate(async () => {
      await new Promise((resolve) => setTimeout(resolve, 100));
      const energy = [0, 0];
      const buffer = new Float32Array(2048);
      for (let i = 0; i < 20; ++i) {
        window.taps.forEach((tap, k) => {
          tap.getFloatTimeDomainData(buffer);
          for (const x of buffer) energy[k] += x * x;
        });
        await new Promise((resolve) => setTimeout(resolve, 45));
      }
      return energy[0] > 0 ? Math.sqrt(energy[1] / energy[0]) : null;
    });
    const near = (value, expected, what) =>
      assert.ok(Math.abs(value - expected) <= 0.05 * expected + 1e-6, `${what}: ${value}, not ${expected}`);
    near(await factor(), 1, '0 dB');
    await page.locator('body').press('-');
    for (let i = 0; i < 3; ++i) await page.keyboard.press('-');
    assert.equal(await page.textContent('#talvo-volume-text'), '-12 dB');
    near(await factor(), 10 ** (-12 / 20), '-12 dB');
    await page.fill('#talvo-volume', '6');
    assert.equal(await page.textContent('#talvo-volume-text'), '6 dB');
    near(await factor(), 10 ** (6 / 20), '+6 dB');
    await page.click('#talvo-mute');
    assert.equal(await page.textContent('#talvo-volume-text'), 'muted');
    const playedBefore = await page.evaluate(() => window.talvo.played);
    near(await factor(), 0, 'muted');
    assert.ok(await page.evaluate((at) => window.talvo.played > at, playedBefore), 'muted, the song stood still');

    // Saved while muted at +6 dB: talvo-render's file all the same.
    const downloading = page.waitForEvent('download', { timeout: 60000 });
    await page.click('#talvo-playlist li:has(button:text-is("frere.ims")) button.save');
    const download = await downloading;
    const file = path.join(scratch.dir, 'frere.wav');
    runTool(nativeTool('talvo-render'), ['--wav', file, path.join(SOURCE_DIR, 'samples/frere.ims'),
      path.join(SOURCE_DIR, 'samples/demo.bnk')]);
    assert.ok(readFileSync(await download.path()).equals(readFileSync(file)), 'the WAV differs from talvo-render\'s');
    await page.click('#talvo-stop');
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
    scratch.remove();
  }
});

test('the instruments the bank lacks are named', async () => {
  const site = await openSite('#talvo');
  const { page } = site;
  try {
    await page.evaluate(() => window.showProgram('talvo'));
    // frere.ims's names: FLUTE, CLARINET, OBOE, BASSOON, 9 bytes each after
    // the music; the last two made ones the demo bank does not hold.
    const song = frere();
    const names = 71 + song.readInt32LE(42) + 1 + 2;
    assert.equal(song.toString('latin1', names + 18, names + 22), 'OBOE');
    song.fill(0, names + 18, names + 36);
    song.write('NOSUCH', names + 18, 'latin1');
    song.write('NOTHERE', names + 27, 'latin1');
    await dropFiles(page, '#talvo', [{ name: 'odd.ims', bytes: song }]);
    await page.waitForFunction(() => /not in the bank/.test(document.getElementById('talvo-console').textContent));
    assert.match(await page.textContent('#talvo-state'), /^playing odd\.ims; not in the bank: NOSUCH, NOTHERE$/);
    // Told after the program's own count, as talvo tells it.
    assert.match(await page.textContent('#talvo-console'),
      /Bank Info[^\n]*2\/4[^\n]*\n(?:.*\n)*talvo: not in the bank: NOSUCH, NOTHERE\n/);
    await page.click('#talvo-stop');
    await page.waitForFunction(() => !window.talvo.playing);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});
