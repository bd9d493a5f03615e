// The viewer on a phone's 400 px wide touch screen and on screens of 1.25
// and 1.5 (and 2 and 3) device pixels a CSS pixel: the screen fits the width, taps,
// swipes, the key buttons and the wheel page as the keys do in plom-render,
// and every pixel of the screen is a whole square of device pixels.
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import {
  NATIVE_BUILD_DIR, SOURCE_DIR, decodePng, nativeTool, openSite, plomScreen, runTool,
  screenDifference, scratchDir,
} from './harness.mjs';

// plom-render's screens of the sample after each group of keys.
function referenceScreens(scratch, groups) {
  for (const font of ['ENG.FNT', 'HAN.FNT', 'SPECIAL.FNT', 'HANJA.FNT'])
    copyFileSync(path.join(NATIVE_BUILD_DIR, font), path.join(scratch.dir, font));
  const shots = groups.map((_, i) => path.join(scratch.dir, `shot${i}.png`));
  const script = groups.map((keys, i) => `${keys} @${shots[i]}`).join(' ');
  runTool(nativeTool('plom-render'), ['--program-dir', scratch.dir, '--keys', script,
    path.join(SOURCE_DIR, 'samples/yetnorae.txt')]);
  return shots.map((file) => decodePng(readFileSync(file)).rgb);
}

async function sameAs(page, expected, what) {
  await page.waitForFunction(() => window.plom.idle());
  await page.waitForTimeout(50); // a second key (the wheel's) would show here
  await page.waitForFunction(() => window.plom.idle());
  const diff = screenDifference(await plomScreen(page), expected);
  assert.equal(diff.count, 0, `${what}: ${diff.count} pixels differ from plom-render's from ${JSON.stringify(diff.first)}`);
}

async function swipe(cdp, x, y0, y1) {
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y: y0 }] });
  for (let k = 1; k <= 5; ++k)
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x, y: y0 + ((y1 - y0) * k) / 5 }] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

test('on a 400 px touch screen the screen fits and taps and swipes page', async () => {
  const scratch = scratchDir();
  const site = await openSite('', {
    context: { hasTouch: true, isMobile: true, viewport: { width: 400, height: 800 }, deviceScaleFactor: 1 },
  });
  const { page } = site;
  try {
    // The keys one after the other in one run, and the wheel in a run of its own.
    const [down, twoDown, back, coloured] = referenceScreens(scratch, ['PgDn', 'PgDn', 'PgUp', 'F5 F6']);
    const [wheeled] = referenceScreens(scratch, ['Down Down Down']);
    const box = await page.locator('#plom-canvas').boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 400, `the screen spans ${box.x} to ${box.x + box.width}`);
    assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `the screen is ${box.width} x ${box.height}`);

    const cdp = await site.context.newCDPSession(page);
    const x = box.x + box.width / 2;
    await page.touchscreen.tap(x, box.y + box.height * 0.75);
    await sameAs(page, down, 'a tap on the lower half');
    await swipe(cdp, x, box.y + box.height * 0.8, box.y + box.height * 0.2);
    await sameAs(page, twoDown, 'a swipe up');
    await swipe(cdp, x, box.y + box.height * 0.2, box.y + box.height * 0.8);
    await sameAs(page, back, 'a swipe down');
    for (const key of ['F5', 'F6']) await page.tap(`.viewer-keys button[data-key="${key}"]`);
    await sameAs(page, coloured, 'the F5 and F6 buttons');
    await page.tap('.viewer-keys button[data-key="Esc"]');
    await page.waitForFunction(() => window.plom.state === 'exited');
    assert.match(await page.textContent('#plom-status'), /the viewer ended/);
    // After Esc a tap on a key opens the text again.
    await page.tap('.viewer-keys button[data-key="Down"]');
    await page.waitForFunction(() => window.plom.runs === 2 && window.plom.idle());

    // The wheel: three lines a notch, as the window's.
    await page.mouse.move(x, box.y + box.height / 2);
    await page.mouse.wheel(0, 100);
    await sameAs(page, wheeled, 'a notch of the wheel');
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
    scratch.remove();
  }
});

test('at 1.25, 1.5, 2 and 3 device pixels a CSS pixel the screen is sharp', async () => {
  for (const [ratio, width] of [[1.25, 1000], [1.5, 1000], [2, 1000], [3, 1000]]) {
    const site = await openSite('', {
      context: { viewport: { width, height: 900 }, deviceScaleFactor: ratio },
    });
    try {
      const { page } = site;
      const screen = await plomScreen(page);
      const box = await page.evaluate(() => document.getElementById('plom-canvas').getBoundingClientRect().toJSON());
      const scale = Math.round((box.width * ratio) / 640);
      assert.ok(scale >= 1 && Math.abs(box.width * ratio - 640 * scale) < 0.01,
        `at ${ratio}: ${box.width} CSS pixels is ${box.width * ratio} device pixels`);
      // The window as shown, in device pixels, and the screen's part of it.
      const shot = decodePng(await page.screenshot({ scale: 'device' }));
      const left = Math.round(box.x * ratio), top = Math.round(box.y * ratio);
      assert.ok(Math.abs(left - box.x * ratio) < 0.05 && Math.abs(top - box.y * ratio) < 0.05,
        `at ${ratio}: the screen's corner is at ${box.x * ratio}, ${box.y * ratio} device pixels`);
      let wrong = 0;
      for (let y = 0; y < 480 * scale; ++y) {
        for (let x = 0; x < 640 * scale; ++x) {
          const s = ((top + y) * shot.width + left + x) * 3;
          const c = (Math.floor(y / scale) * 640 + Math.floor(x / scale)) * 3;
          if (shot.rgb[s] !== screen[c] || shot.rgb[s + 1] !== screen[c + 1] || shot.rgb[s + 2] !== screen[c + 2]) ++wrong;
        }
      }
      assert.equal(wrong, 0, `at ${ratio}, scale ${scale}: ${wrong} device pixels are not their screen pixel's colour`);
      assert.deepEqual(site.errors, []);
    } finally {
      await site.close();
    }
  }
});
