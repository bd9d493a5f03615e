// Dropped songs join the playlist and play one after another: each ends by
// itself two seconds after the song (as talvo-render's key comes), then the
// next one starts, and the time shows elapsed and total, never past it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { SOURCE_DIR, dropFiles, openSite } from './harness.mjs';

const HEADER_TOTAL_LENGTH = 38; // u32 LE: the song stops after this many ticks

test('dropped songs play one after the other', async () => {
  const site = await openSite('#talvo');
  const { page } = site;
  try {
    await page.evaluate(() => window.showProgram('talvo'));
    // Frère Jacques cut to a beat (48 ticks at 120 beats a minute): half a second.
    const short = Buffer.from(readFileSync(path.join(SOURCE_DIR, 'samples/frere.ims')));
    short.writeUInt32LE(48, HEADER_TOTAL_LENGTH);
    await dropFiles(page, '#talvo', [{ name: 'one.ims', bytes: short }, { name: 'two.ims', bytes: short }]);
    await page.waitForFunction(() => window.talvo.playing);
    assert.match(await page.textContent('#talvo-state'), /playing one\.ims/);
    assert.match(await page.textContent('#talvo-time'), /\/ 0:0[01]$/);
    await page.waitForFunction(() => /playing two\.ims/.test(document.getElementById('talvo-state').textContent),
      null, { timeout: 20000 });
    await page.waitForFunction(() => !window.talvo.playing, null, { timeout: 20000 });
    assert.match(await page.textContent('#talvo-state'), /two\.ims: the program ended with 0/);
    assert.match(await page.textContent('#talvo-time'), /^(0:0[01]) \/ \1$/);
    const runs = (await page.textContent('#talvo-console')).match(/Bank Info/g) ?? [];
    assert.equal(runs.length, 2);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});
