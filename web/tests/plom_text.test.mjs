// Texts dropped on the page: UTF-8 and CP949 (EUC-KR's superset) show as
// their Johab file does, on the first page and the last; a file that is
// no text of any of them still opens.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { SOURCE_DIR, dropFiles, openSite, plomScreen, pressKeys, screenDifference } from './harness.mjs';

async function dropText(page, bytes) {
  const runs = await page.evaluate(() => window.plom.runs);
  await dropFiles(page, '#plom', [{ name: 'poem.txt', bytes }]);
  await page.waitForFunction((n) => window.plom.runs === n + 1 && window.plom.idle(), runs);
  const status = await page.evaluate(() => document.getElementById('plom-status').textContent);
  const first = await plomScreen(page);
  await pressKeys(page, ['Control+PageDown']);
  return { status, first, last: await plomScreen(page) };
}

test('UTF-8 and EUC-KR texts show as their Johab file', async () => {
  const site = await openSite();
  try {
    const johabBytes = readFileSync(path.join(SOURCE_DIR, 'samples/yetnorae.txt'));
    const utf8Bytes = readFileSync(path.join(SOURCE_DIR, 'samples/yetnorae.utf8.txt'));
    const cp949Bytes = execFileSync('iconv', ['-f', 'UTF-8', '-t', 'CP949'], { input: utf8Bytes });

    const johab = await dropText(site.page, johabBytes);
    assert.match(johab.status, /Johab/);
    assert.notEqual(screenDifference(johab.first, johab.last).count, 0);
    for (const [bytes, name] of [[utf8Bytes, 'UTF-8'], [cp949Bytes, 'EUC-KR']]) {
      const shown = await dropText(site.page, bytes);
      assert.match(shown.status, new RegExp(`converted from ${name}`));
      assert.doesNotMatch(shown.status, /\?/);
      for (const page of ['first', 'last']) {
        const diff = screenDifference(shown[page], johab[page]);
        assert.equal(diff.count, 0, `${name}, ${page} page: ${diff.count} pixels differ from ${JSON.stringify(diff.first)}`);
      }
    }

    // Characters Johab cannot hold become '?' and are counted.
    const odd = await dropText(site.page, Buffer.from('emoji \u{1F600} and \u00C5\n', 'utf8'));
    assert.match(odd.status, /converted from UTF-8, 2 characters/);
    // Bytes of no Korean encoding are shown as they are, and the viewer runs.
    const noText = await dropText(site.page, Buffer.from([0x41, 0x80, 0xff, 0x0d, 0x0a, 0xc8, 0x20]));
    assert.match(noText.status, /no Korean encoding found, shown as it is/);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});
