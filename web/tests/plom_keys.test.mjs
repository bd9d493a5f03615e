// The sample text in the page after PgDn PgDn Down F5 is, pixel for pixel,
// plom-render's screenshot after the same keys.
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import {
  NATIVE_BUILD_DIR, SOURCE_DIR, decodePng, nativeTool, openSite, plomScreen, pressKeys, runTool,
  screenDifference, scratchDir,
} from './harness.mjs';

test('the page shows plom-render\'s screen after the same keys', async () => {
  const scratch = scratchDir();
  const site = await openSite();
  try {
    // A program folder with the fonts and no PLOM.CFG, as the page starts.
    for (const font of ['ENG.FNT', 'HAN.FNT', 'SPECIAL.FNT', 'HANJA.FNT'])
      copyFileSync(path.join(NATIVE_BUILD_DIR, font), path.join(scratch.dir, font));
    const shots = ['start', 'keys'].map((name) => path.join(scratch.dir, name + '.png'));
    runTool(nativeTool('plom-render'), ['--program-dir', scratch.dir, '--keys',
      `@${shots[0]} PgDn PgDn Down F5 @${shots[1]}`, path.join(SOURCE_DIR, 'samples/yetnorae.txt')]);
    const [start, keys] = shots.map((file) => decodePng(readFileSync(file)));

    const first = await plomScreen(site.page);
    let diff = screenDifference(first, start.rgb);
    assert.equal(diff.count, 0, `the first screen differs in ${diff.count} pixels from ${JSON.stringify(diff.first)}`);

    await pressKeys(site.page, ['PageDown', 'PageDown', 'ArrowDown', 'F5']);
    const after = await plomScreen(site.page);
    diff = screenDifference(after, keys.rgb);
    assert.equal(diff.count, 0, `after the keys the screen differs in ${diff.count} pixels from ${JSON.stringify(diff.first)}`);
    assert.notEqual(screenDifference(after, first).count, 0, 'the keys changed nothing');
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
    scratch.remove();
  }
});

test('Alt+S keeps the colours in the browser for the next visit', async () => {
  const site = await openSite();
  try {
    const start = await plomScreen(site.page);
    await pressKeys(site.page, ['F5', 'F6']);
    const coloured = await plomScreen(site.page);
    assert.notEqual(screenDifference(coloured, start).count, 0, 'F5 and F6 changed nothing');
    await pressKeys(site.page, ['Alt+KeyS']);
    await plomScreen(site.page);
    assert.ok(await site.page.evaluate(() => localStorage.getItem('plomtalvo.plom.cfg')),
      'nothing kept in local storage');

    await site.page.reload();
    await site.page.waitForFunction(() => window.plom && window.plom.runs >= 1 && window.plom.idle());
    const diff = screenDifference(await plomScreen(site.page), coloured);
    assert.equal(diff.count, 0, `after a reload the first screen differs in ${diff.count} pixels from ${JSON.stringify(diff.first)}`);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});
