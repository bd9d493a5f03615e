// Seeking on the TALVO page: the seek bar and talvo's keys move the song
// there at once (the time shown says where), forward and back, also while
// paused, and the run goes on to its own end from there. The song's own
// title from its header (ASCII, EUC-KR, Johab; the file's name without one),
// and the voice view of the run under way.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { SOURCE_DIR, dropFiles, openSite } from './harness.mjs';

const HEADER_TOTAL_LENGTH = 38; // u32 LE: the song stops after this many ticks
const TITLE_OFFSET = 6;
const TITLE_BYTES = 30;
const frere = () => Buffer.from(readFileSync(path.join(SOURCE_DIR, 'samples/frere.ims')));
const seconds = (time) => { const [m, s] = time.split(':').map(Number); return 60 * m + s; };

async function openTalvo() {
  const site = await openSite('#talvo');
  await site.page.evaluate(() => window.showProgram('talvo'));
  await site.page.waitForFunction(() => window.talvo.machine);
  return site;
}

// Where the song is: the seconds the time shows, and the page's own count.
const position = (page) => page.evaluate(() => ({
  shown: document.getElementById('talvo-time').textContent.split(' / ')[0],
  at: window.talvo.elapsed(),
}));

test('a seek lands where it was asked for, and the song goes on from there', async () => {
  const site = await openTalvo();
  const { page } = site;
  try {
    await page.click('#talvo-playlist button:text-is("frere.ims")');
    await page.waitForFunction(() => window.talvo.playing && window.talvo.played > 0);
    const total = await page.evaluate(() => window.talvo.total);
    assert.ok(total > 50, `frere.ims is ${total} s`);
    // The run moved to a time in [from, to) (the keys count from where the
    // song was), and the time shown says so.
    const landsAt = async (what, from, to) => {
      await page.waitForFunction(() => !window.talvo.seekWanted);
      const base = await page.evaluate(() => window.talvo.base);
      assert.ok(base >= from - 1e-6 && base < to, `${what}: moved to ${base} s, not ${from}-${to}`);
      const { shown, at } = await position(page);
      assert.ok(at >= base && at < base + 1, `${what}: at ${at} s after moving to ${base} s`);
      assert.ok(seconds(shown) >= Math.floor(base) && seconds(shown) <= Math.floor(base) + 1, `${what}: shows ${shown}`);
    };
    // The bar, forward and back.
    await page.fill('#talvo-seek', '40');
    await landsAt('the bar to 40 s', 40, 40.001);
    await page.fill('#talvo-seek', '12');
    await landsAt('the bar to 12 s', 12, 12.001);
    // talvo's keys, with the focus on the page.
    await page.locator('#talvo-time').click();
    await page.keyboard.press('ArrowRight');
    await landsAt('Right', 22, 23.5);
    await page.keyboard.press('ArrowLeft');
    await landsAt('Left', 12, 14);
    await page.keyboard.press('Shift+ArrowLeft');
    // The start is the player's first wait for its key, a few timer ticks in.
    await landsAt('Shift+Left', 0, 0.1);
    await page.keyboard.press('5');
    await landsAt('5', total / 2, total / 2 + 0.001);
    await page.keyboard.press('Home');
    await landsAt('Home', 0, 0.1);

    // Paused, a seek moves the song and it stays paused there.
    await page.click('#talvo-pause');
    await page.waitForFunction(() => window.talvo.devicePaused);
    await page.fill('#talvo-seek', '30');
    await page.waitForFunction(() => !window.talvo.seekWanted && window.talvo.base === 30);
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(await position(page), { shown: '0:30', at: 30 });
    await page.click('#talvo-pause');
    await page.waitForFunction(() => window.talvo.elapsed() > 30.1);
    assert.equal(await page.evaluate(() => window.talvo.base), 30);

    let runs = (await page.textContent('#talvo-console')).match(/Bank Info/g) ?? [];
    assert.equal(runs.length, 1);

    // Near the end of the last song, the run ends by itself two seconds
    // after the song.
    await page.click('#talvo-playlist button:text-is("ode.ims")');
    await page.waitForFunction(() => window.talvo.playing && window.talvo.current === 1 &&
      window.talvo.played > 0);
    const odeTotal = await page.evaluate(() => window.talvo.total);
    await page.fill('#talvo-seek', String(Math.floor(odeTotal) - 1));
    await page.waitForFunction(() => !window.talvo.playing, null, { timeout: 20000 });
    const end = await page.evaluate(() => ({ base: window.talvo.base, made: window.talvo.made,
      rate: window.talvo.audio.sampleRate }));
    const ended = end.base + end.made / end.rate;
    assert.ok(Math.abs(ended - (odeTotal + 2)) < 0.05, `the run ended at ${ended} s, the song at ${odeTotal} s`);
    assert.match(await page.textContent('#talvo-state'), /ode\.ims: the program ended with 0/);
    runs = (await page.textContent('#talvo-console')).match(/Bank Info/g) ?? [];
    assert.equal(runs.length, 2);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});

test('the song\'s own title is shown', async () => {
  const site = await openTalvo();
  const { page } = site;
  try {
    const titled = (bytes) => {
      const song = frere();
      song.fill(0, TITLE_OFFSET, TITLE_OFFSET + TITLE_BYTES);
      Buffer.from(bytes).copy(song, TITLE_OFFSET);
      return song;
    };
    const cases = [
      { name: 'frere.ims', bytes: frere(), title: 'Frere Jacques' },
      { name: 'euc.ims', bytes: titled(Buffer.from('b0b3b1b8b8ae20b3ebb7a1', 'hex')), title: '개구리 노래' },
      { name: 'johab.ims', bytes: titled(Buffer.from('88818a819fa12091a19c81', 'hex')), title: '개구리 노래' },
      // Hanja, a symbol and a letter alone, which Johab codes otherwise than syllables.
      { name: 'hanja.ims', bytes: titled(Buffer.from('91a19c8120f7dbe2d020d96a208841', 'hex')), title: '노래 韓國 ★ ㄱ' },
      { name: 'blank.ims', bytes: titled([]), title: 'blank.ims' },
      { name: 'control.ims', bytes: titled([0x41, 0x07, 0x42]), title: 'control.ims' },
    ];
    for (const { name, bytes, title } of cases) {
      await dropFiles(page, '#talvo', [{ name, bytes }]);
      await page.waitForFunction((n) => window.talvo.playing &&
        window.talvo.songs[window.talvo.current].name === n, name);
      assert.equal(await page.textContent('#talvo-title'), title, name);
      await page.click('#talvo-stop');
      await page.waitForFunction(() => !window.talvo.playing);
    }
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});

test('the voice view shows the voices of the run under way', async () => {
  const site = await openTalvo();
  const { page } = site;
  try {
    await page.click('#talvo-playlist button:text-is("frere.ims")');
    await page.waitForFunction(() => window.talvo.playing && window.talvo.played > 0);
    await page.locator('#talvo-time').click();
    await page.keyboard.press('v');
    assert.equal(await page.getAttribute('#talvo-voices-button', 'aria-pressed'), 'true');
    // A voice keyed on: its number, a note and octave, one of the song's
    // instruments, a level bar.
    await page.waitForFunction(() => /^ *\d+ +[A-G]#?\d +(FLUTE|CLARINET|OBOE|BASSOON) +#+/m
      .test(document.getElementById('talvo-voices').textContent));
    const lines = (await page.textContent('#talvo-voices')).split('\n').filter(Boolean);
    assert.ok(lines.length >= 9 && lines.length <= 23, `${lines.length} lines`);
    for (const line of lines) assert.ok(line.length < 80, `a line of ${line.length}`);
    // It follows the song: another time, other notes.
    const first = await page.textContent('#talvo-voices');
    await page.waitForFunction((text) => document.getElementById('talvo-voices').textContent !== text, first);
    await page.click('#talvo-voices-button');
    assert.equal(await page.isVisible('#talvo-voices'), false);
    await page.click('#talvo-stop');
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});
