// The TALVO page's "save as WAV" gives exactly talvo-render --wav's file,
// to the song's end and with a number of seconds.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { SOURCE_DIR, nativeTool, openSite, runTool, scratchDir } from './harness.mjs';

async function pageWav(page, seconds) {
  await page.fill('#talvo-seconds', seconds);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#talvo-wav')]);
  return readFileSync(await download.path());
}

test('save as WAV gives talvo-render\'s samples', async () => {
  const scratch = scratchDir();
  const site = await openSite('#talvo');
  try {
    const bank = path.join(SOURCE_DIR, 'samples/demo.bnk');
    const cases = [
      { song: 'frere.ims', seconds: '', args: [] },
      { song: 'ode.ims', seconds: '3.5', args: ['--seconds', '3.5'] },
    ];
    await site.page.evaluate(() => window.showProgram('talvo'));
    for (const c of cases) {
      const reference = path.join(scratch.dir, c.song + '.wav');
      runTool(nativeTool('talvo-render'), ['--wav', reference, ...c.args,
        path.join(SOURCE_DIR, 'samples', c.song), bank]);
      // The song chosen in the playlist (playing it and stopping at once).
      await site.page.click(`#talvo-playlist button:text-is("${c.song}")`);
      await site.page.click('#talvo-stop');
      const wav = await pageWav(site.page, c.seconds);
      const expected = readFileSync(reference);
      assert.equal(wav.length, expected.length, `${c.song}: ${wav.length} bytes, talvo-render made ${expected.length}`);
      assert.ok(wav.equals(expected), `${c.song}: the samples differ`);
    }
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
    scratch.remove();
  }
});
