// A damaged song dropped on the TALVO page shows the program's message, and
// the page goes on: a good song then plays, its time goes on, and the stop
// button (the program's key) ends it the program's way.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { SOURCE_DIR, dropFiles, openSite } from './harness.mjs';

test('a damaged song shows its message and the page goes on working', async () => {
  const site = await openSite('#talvo');
  const { page } = site;
  try {
    await page.evaluate(() => window.showProgram('talvo'));
    const good = readFileSync(path.join(SOURCE_DIR, 'samples/frere.ims'));
    await dropFiles(page, '#talvo', [{ name: 'broken.ims', bytes: good.subarray(0, 40) }]);
    await page.waitForFunction(() =>
      document.getElementById('talvo-console').textContent.includes('Error : IMS file is damaged!'));
    await page.waitForFunction(() => !window.talvo.playing);
    assert.match(await page.textContent('#talvo-state'), /broken\.ims: the program ended with 29/);

    await page.click('#talvo-playlist button:text-is("frere.ims")');
    await page.waitForFunction(() => window.talvo.playing &&
      window.talvo.played > window.talvo.audio.sampleRate / 2);
    assert.match(await page.textContent('#talvo-console'), /Bank Info/);
    assert.match(await page.textContent('#talvo-time'), /^0:0\d \/ 0:\d\d$/);
    await page.click('#talvo-stop');
    await page.waitForFunction(() => !window.talvo.playing);
    assert.match(await page.textContent('#talvo-state'), /frere\.ims: the program ended with 0/);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});
