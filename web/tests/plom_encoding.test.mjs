// The encoding choice and auto's rule in the page, each text against
// plom-render with the encoding auto settles on: UTF-8 but for a bad byte
// and a character cut at the end is UTF-8 with '?'; more bad bytes than one
// in a thousand is not; a choice overrides auto. Several texts dropped at
// once: the page says that only the first is shown. Backslashes, the won
// sign, tabs and UTF-16 come out as plom-render shows them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import {
  NATIVE_BUILD_DIR, SOURCE_DIR, decodePng, dropFiles, nativeTool, openSite, plomScreen, runTool,
  screenDifference, scratchDir,
} from './harness.mjs';

test('auto takes nearly UTF-8 as UTF-8, and the choice overrides it', async () => {
  const scratch = scratchDir();
  const site = await openSite();
  const { page } = site;
  try {
    for (const font of ['ENG.FNT', 'HAN.FNT', 'SPECIAL.FNT', 'HANJA.FNT'])
      copyFileSync(path.join(NATIVE_BUILD_DIR, font), path.join(scratch.dir, font));
    const utf8 = readFileSync(path.join(SOURCE_DIR, 'samples/yetnorae.utf8.txt'));
    const hangul = Buffer.from('\uC61B', 'utf8'); // 옛
    const line = utf8.indexOf(0x0a) + 1;
    // One byte in about 5600 bad, and the last character cut short.
    const nearly = Buffer.concat([utf8.subarray(0, line), Buffer.from([0xff]), utf8.subarray(line), hangul.subarray(0, 2)]);
    // A bad byte every 500: not UTF-8 by auto's rule.
    const damaged = Buffer.from(utf8);
    for (let i = 250; i < damaged.length; i += 500) damaged[i] = 0xff;
    const johab = readFileSync(path.join(SOURCE_DIR, 'samples/yetnorae.txt'));
    const slashes = 'C:\\DOS\\PLOM \u20A9100\n\t\uD55C\t\uAE00\tab\n12345\t6\n';
    const slashesCp949 = execFileSync('iconv', ['-f', 'UTF-8', '-t', 'CP949'],
      { input: Buffer.from(slashes.replace('\u20A9', '\\'), 'utf8') });

    const cases = [
      { what: 'nearly UTF-8, auto', bytes: nearly, choice: 'auto', native: 'utf-8',
        status: /^poem\.txt: UTF-8, shown converted to Johab; 2 bytes not UTF-8 shown as \?$/ },
      { what: 'nearly UTF-8 as EUC-KR', bytes: nearly, choice: 'euc-kr', native: 'euc-kr', status: /EUC-KR/ },
      { what: 'damaged UTF-8, auto', bytes: damaged, choice: 'auto', native: 'auto',
        status: /not UTF-8, EUC-KR or Johab text; shown as it is/ },
      { what: 'damaged UTF-8 as UTF-8', bytes: damaged, choice: 'utf-8', native: 'utf-8',
        status: /UTF-8, shown converted to Johab; \d+ bytes not UTF-8 shown as \?/ },
      { what: 'UTF-8 as Johab', bytes: utf8, choice: 'johab', native: 'johab', status: /^poem\.txt$/ },
      { what: 'Johab, auto', bytes: johab, choice: 'auto', native: 'auto', status: /^poem\.txt$/ },
      // A backslash and the won sign are byte 5Ch, drawn as the backslash;
      // tabs become spaces to the next eighth column, as plom-render has them.
      { what: 'backslashes and tabs in UTF-8', bytes: Buffer.from(slashes, 'utf8'), choice: 'auto',
        native: 'auto', status: /^poem\.txt: UTF-8, shown converted to Johab$/ },
      { what: 'backslashes and tabs in EUC-KR', bytes: slashesCp949, choice: 'auto',
        native: 'auto', status: /^poem\.txt: EUC-KR, shown converted to Johab$/ },
      { what: 'UTF-16 with its mark', bytes: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(slashes, 'utf16le')]),
        choice: 'auto', native: 'auto', status: /^poem\.txt: UTF-16/ },
    ];
    for (const c of cases) {
      const file = path.join(scratch.dir, 'poem.txt');
      writeFileSync(file, c.bytes);
      const shot = path.join(scratch.dir, 'shot.png');
      runTool(nativeTool('plom-render'), ['--program-dir', scratch.dir, '--encoding', c.native,
        '--keys', `@${shot}`, file]);
      await page.selectOption('#plom-encoding', c.choice);
      await page.waitForFunction(() => window.plom.idle());
      const runs = await page.evaluate(() => window.plom.runs);
      await dropFiles(page, '#plom', [{ name: 'poem.txt', bytes: c.bytes }]);
      await page.waitForFunction((n) => window.plom.runs === n + 1 && window.plom.idle(), runs);
      assert.match(await page.textContent('#plom-status'), c.status, c.what);
      const diff = screenDifference(await plomScreen(page), decodePng(readFileSync(shot)).rgb);
      assert.equal(diff.count, 0, `${c.what}: ${diff.count} pixels differ from plom-render's from ${JSON.stringify(diff.first)}`);
    }

    // A new choice shows the open text again in it.
    const runs = await page.evaluate(() => window.plom.runs);
    await page.selectOption('#plom-encoding', 'euc-kr');
    await page.waitForFunction((n) => window.plom.runs === n + 1 && window.plom.idle(), runs);
    assert.match(await page.textContent('#plom-status'), /^poem\.txt: EUC-KR, shown converted/);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
    scratch.remove();
  }
});

test('of several dropped texts the page says only the first is shown', async () => {
  const site = await openSite();
  const { page } = site;
  try {
    const utf8 = readFileSync(path.join(SOURCE_DIR, 'samples/yetnorae.utf8.txt'));
    await dropFiles(page, '#plom', [{ name: 'one.txt', bytes: utf8 }, { name: 'two.txt', bytes: utf8 },
      { name: 'three.txt', bytes: utf8 }]);
    await page.waitForFunction(() => window.plom.runs === 2 && window.plom.idle());
    assert.match(await page.textContent('#plom-status'),
      /^one\.txt: UTF-8, shown converted to Johab; 3 files dropped: .*only the first, one\.txt, is shown$/);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});
