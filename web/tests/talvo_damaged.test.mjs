// A damaged song dropped on the TALVO page shows the program's message, in
// the console (which follows it) and in words in the status, and the page
// goes on: a good song then plays, its time goes on, and the stop button
// (the program's key) ends it the program's way. A file that is neither a
// song nor a bank is left out; a bank dropped can be swapped back.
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
    assert.match(await page.textContent('#talvo-state'), /^broken\.ims: IMS file is damaged! \(the program ended with 29\)$/);
    // After a few songs the newest line is still in view.
    for (let i = 0; i < 4; ++i) {
      await page.click('#talvo-playlist button:text-is("broken.ims")');
      await page.waitForFunction((n) => (document.getElementById('talvo-console').textContent
        .match(/IMS file is damaged/g) ?? []).length === n && !window.talvo.playing, i + 2);
    }
    const view = await page.$eval('#talvo-console', (e) => ({ top: e.scrollTop, shown: e.clientHeight, all: e.scrollHeight }));
    assert.ok(view.all > view.shown, 'the console never filled');
    assert.ok(view.top + view.shown >= view.all - 1, `the console shows ${view.top}-${view.top + view.shown} of ${view.all}`);

    await dropFiles(page, '#talvo', [{ name: 'notes.txt', bytes: Buffer.from('not a song\n') }]);
    await page.waitForFunction(() => /notes\.txt: not an IMS song/.test(document.getElementById('talvo-state').textContent));
    assert.equal(await page.locator('#talvo-playlist li').count(), 3);
    // A bank dropped replaces the demo bank, which a button brings back.
    const bank = readFileSync(path.join(SOURCE_DIR, 'samples/demo.bnk'));
    await dropFiles(page, '#talvo', [{ name: 'MINE.BNK', bytes: bank }]);
    await page.waitForFunction(() => document.getElementById('talvo-bank').textContent === 'MINE.BNK');
    await page.click('#talvo-demo-bank');
    assert.equal(await page.textContent('#talvo-bank'), 'demo.bnk');
    assert.equal(await page.isVisible('#talvo-demo-bank'), false);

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
