// The TALVO page's "save as WAV" gives exactly talvo-render --wav's file,
// to the song's end and with a number of seconds; two saves in a row give
// each song's own file under its own name; a render past the page's limit
// is refused before it starts, and one under way can be cancelled.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { SOURCE_DIR, nativeTool, openSite, runTool, scratchDir } from './harness.mjs';

const saveButton = (song) => `#talvo-playlist li:has(button:text-is("${song}")) button.save`;

function reference(scratch, song, args) {
  const file = path.join(scratch.dir, `${song}${args.join('')}.wav`);
  runTool(nativeTool('talvo-render'), ['--wav', file, ...args,
    path.join(SOURCE_DIR, 'samples', song), path.join(SOURCE_DIR, 'samples/demo.bnk')]);
  return readFileSync(file);
}

function assertSame(wav, expected, what) {
  assert.equal(wav.length, expected.length, `${what}: ${wav.length} bytes, talvo-render made ${expected.length}`);
  assert.ok(wav.equals(expected), `${what}: the samples differ`);
}

test('save as WAV gives talvo-render\'s samples, each song its own file', async () => {
  const scratch = scratchDir();
  const site = await openSite('#talvo');
  const { page } = site;
  try {
    await page.evaluate(() => window.showProgram('talvo'));
    await page.waitForSelector(saveButton('ode.ims'));
    const downloads = [];
    page.on('download', (download) => downloads.push(download));
    // The downloads, once there are count of them (they reach the test a
    // little after the page is done).
    const downloaded = async (count) => {
      await page.waitForFunction(() => window.talvo.wavJobs.length === 0, null, { timeout: 60000 });
      for (let waited = 0; downloads.length < count && waited < 10000; waited += 50)
        await new Promise((resolve) => setTimeout(resolve, 50));
      assert.equal(downloads.length, count);
      return downloads.splice(0);
    };

    // Two saves at once, while the first song plays: each its own song's.
    await page.click('#talvo-playlist button:text-is("frere.ims")');
    await page.click(saveButton('frere.ims'));
    await page.click(saveButton('ode.ims'));
    await page.click('#talvo-stop');
    const both = await downloaded(2);
    await page.waitForFunction(() => !window.talvo.worker);
    assert.deepEqual(both.map((d) => d.suggestedFilename()), ['frere.wav', 'ode.wav']);
    for (const [download, song] of [[both[0], 'frere.ims'], [both[1], 'ode.ims']])
      assertSame(readFileSync(await download.path()), reference(scratch, song, []), song);

    // A number of seconds.
    await page.fill('#talvo-seconds', '3.5');
    await page.click(saveButton('ode.ims'));
    const [cut] = await downloaded(1);
    assert.equal(cut.suggestedFilename(), 'ode.wav');
    assertSame(readFileSync(await cut.path()), reference(scratch, 'ode.ims', ['--seconds', '3.5']), 'ode.ims, 3.5 s');
    assert.match(await page.textContent('#talvo-wav-state'), /^ode\.wav: 0\.\d MB \(\d+ bytes\), saved$/);

    // An hour is past the limit: refused with its size, and nothing is made.
    await page.fill('#talvo-seconds', '3600');
    await page.click(saveButton('frere.ims'));
    await page.waitForFunction(() => window.talvo.wavJobs.length === 0);
    assert.match(await page.textContent('#talvo-wav-state'), /^frere\.wav would be 682\.\d MB, more than the \d+\.0 MB/);
    assert.equal(downloads.length, 0);

    // Said before, its progress shown, cancelled under way: no file, no worker left.
    await page.fill('#talvo-seconds', '600');
    await page.click(saveButton('frere.ims'));
    await page.waitForFunction(() => document.getElementById('talvo-wav-progress').value > 0);
    assert.match(await page.textContent('#talvo-wav-state'), /^frere\.wav: rendering about 113\.8 MB/);
    await page.click('#talvo-wav-cancel');
    assert.match(await page.textContent('#talvo-wav-state'), /^cancelled: frere\.wav$/);
    assert.equal(await page.evaluate(() => window.talvo.worker), null);
    await page.waitForTimeout(500);
    assert.equal(downloads.length, 0);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
    scratch.remove();
  }
});
