// Texts dropped on the page: UTF-8 and CP949 (EUC-KR's superset) show as
// their Johab file does, on the first page and the last; a file that is
// no text of any of them still opens.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { copyFileSync, writeFileSync } from 'node:fs';
import {
  NATIVE_BUILD_DIR, SOURCE_DIR, decodePng, dropFiles, nativeTool, openSite, plomScreen, pressKeys,
  runTool, screenDifference, scratchDir,
} from './harness.mjs';

async function dropText(page, bytes, name = 'poem.txt') {
  const runs = await page.evaluate(() => window.plom.runs);
  await dropFiles(page, '#plom', [{ name, bytes }]);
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
    assert.equal(johab.status, 'poem.txt');
    assert.notEqual(screenDifference(johab.first, johab.last).count, 0);
    for (const [bytes, name] of [[utf8Bytes, 'UTF-8'], [cp949Bytes, 'EUC-KR']]) {
      const shown = await dropText(site.page, bytes);
      assert.match(shown.status, new RegExp(`^poem.txt: ${name}, shown converted to Johab$`));
      for (const page of ['first', 'last']) {
        const diff = screenDifference(shown[page], johab[page]);
        assert.equal(diff.count, 0, `${name}, ${page} page: ${diff.count} pixels differ from ${JSON.stringify(diff.first)}`);
      }
    }

    // Characters Johab cannot hold become '?' and are counted.
    const odd = await dropText(site.page, Buffer.from('emoji \u{1F600} and \u00C5\n', 'utf8'));
    assert.match(odd.status, /UTF-8, shown converted to Johab; 2 characters Johab has no code for shown as \?/);
    // Bytes of no Korean encoding are shown as they are, and the viewer runs.
    const noText = await dropText(site.page, Buffer.from([0x41, 0x80, 0xff, 0x0d, 0x0a, 0xc8, 0x20]));
    assert.match(noText.status, /not UTF-8, EUC-KR or Johab text; shown as it is/);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});

test('a Hangul file name shows in the name box as plom-render shows it', async () => {
  const scratch = scratchDir();
  const site = await openSite();
  try {
    for (const font of ['ENG.FNT', 'HAN.FNT', 'SPECIAL.FNT', 'HANJA.FNT'])
      copyFileSync(path.join(NATIVE_BUILD_DIR, font), path.join(scratch.dir, font));
    const name = '\uC61B\uB178\uB798.txt'; // 옛노래.txt
    const text = path.join(scratch.dir, name);
    const bytes = readFileSync(path.join(SOURCE_DIR, 'samples/yetnorae.utf8.txt'));
    writeFileSync(text, bytes);
    const shot = path.join(scratch.dir, 'shot.png');
    runTool(nativeTool('plom-render'), ['--program-dir', scratch.dir, '--keys', `@${shot}`, text]);
    const shown = await dropText(site.page, bytes, name);
    const diff = screenDifference(shown.first, decodePng(readFileSync(shot)).rgb);
    assert.equal(diff.count, 0, `${diff.count} pixels differ from ${JSON.stringify(diff.first)}`);
  } finally {
    await site.close();
    scratch.remove();
  }
});
