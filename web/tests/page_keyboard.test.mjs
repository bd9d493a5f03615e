// The page by keyboard alone: every control is reached with Tab and has a
// name, the screen takes only the viewer's keys and Tab leaves it (also
// after Esc), and a text is opened and shown full screen without a mouse.
import assert from 'node:assert/strict';
import path from 'node:path';
import test from 'node:test';
import { SOURCE_DIR, openSite, plomScreen } from './harness.mjs';

// An element by its id, or its tag and text.
const elementKey = (e) => e.id || (e === document.body ? "BODY" : `${e.tagName}:${e.getAttribute("aria-label") ?? e.textContent}`);
const activeId = (page) => page.evaluate(`(${elementKey})(document.activeElement)`);

// Tab from the top of the page to the end, the ids in order.
async function tabOrder(page) {
  await page.evaluate(() => document.activeElement?.blur());
  const order = [];
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press('Tab');
    const id = await activeId(page);
    if (id === 'BODY' || order.includes(id)) break;
    order.push(id);
  }
  return order;
}

// The controls a person can see and use, by the accessibility tree: each
// focusable node's role and computed name.
async function focusableNames(page, context) {
  const cdp = await context.newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  return nodes.filter((n) => !n.ignored && n.properties?.some((p) => p.name === 'focusable' && p.value.value))
    .map((n) => ({ role: n.role?.value, name: n.name?.value ?? '' }))
    .filter((n) => n.role !== 'RootWebArea');
}

test('every control is reached by Tab and named; Tab leaves the screen', async () => {
  const site = await openSite();
  const { page } = site;
  try {
    for (const program of ['talvo', 'plom']) {
      await page.evaluate((p) => window.showProgram(p), program);
      if (program === 'talvo') await page.waitForFunction(() => window.talvo.machine);
      const order = await tabOrder(page);
      const visible = await page.evaluate(`[...document.querySelectorAll('button, input, select, [tabindex]')]
        .filter((e) => e.getClientRects().length > 0 && !e.disabled).map(${elementKey})`);
      for (const id of visible) assert.ok(order.includes(id), `${program}: ${id} is not reached by Tab (${order})`);
      for (const node of await focusableNames(page, site.context))
        assert.notEqual(node.name.trim(), '', `${program}: a ${node.role} without a name`);
    }

    // Tab and Shift+Tab leave the screen, before and after Esc ends the viewer.
    const order = await tabOrder(page);
    const at = order.indexOf('plom-canvas');
    for (const escape of [false, true]) {
      await page.focus('#plom-canvas');
      if (escape) {
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => window.plom.state === 'exited');
      }
      await page.keyboard.press('Shift+Tab');
      assert.equal(await activeId(page), order[at - 1]);
      await page.keyboard.press('Tab');
      assert.equal(await activeId(page), 'plom-canvas');
      await page.keyboard.press('Tab');
      // Past the last control the focus goes to the browser, then the first.
      const next = await activeId(page);
      assert.ok(order[at + 1] ? next === order[at + 1] : ['BODY', order[0]].includes(next), `Tab went to ${next}`);
    }
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});

test('the screen keeps only the viewer\'s keys from the browser and says so', async () => {
  const site = await openSite();
  const { page } = site;
  try {
    await page.evaluate(() => {
      window.keptFromBrowser = [];
      window.addEventListener('keydown', (e) => { if (e.defaultPrevented) window.keptFromBrowser.push(e.code); });
    });
    assert.doesNotMatch(await page.textContent('#plom-focus-note'), /Keys go to the screen/);
    await page.focus('#plom-canvas');
    assert.match(await page.textContent('#plom-focus-note'), /Keys go to the screen.*Tab or Shift\+Tab leaves it/);
    const viewer = ['PageDown', 'PageUp', 'ArrowDown', 'ArrowUp', 'Control+PageDown', 'F5', 'F6', 'Alt+KeyS'];
    const browser = ['F11', 'F12', 'Control+KeyF', 'Control+KeyR', 'Control+Equal', 'Alt+ArrowLeft', 'KeyA', 'Space'];
    for (const key of [...viewer, ...browser]) {
      await page.waitForFunction(() => window.plom.idle());
      await page.keyboard.press(key);
    }
    assert.deepEqual(await page.evaluate(() => window.keptFromBrowser),
      ['PageDown', 'PageUp', 'ArrowDown', 'ArrowUp', 'PageDown', 'F5', 'F6', 'KeyS']);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});

test('a text is opened and paged by keyboard alone', async () => {
  const site = await openSite();
  const { page } = site;
  try {
    const first = await plomScreen(page);
    await page.evaluate(() => document.activeElement?.blur());
    let id = null;
    for (let i = 0; i < 20 && id !== 'plom-open'; ++i) {
      await page.keyboard.press('Tab');
      id = await activeId(page);
    }
    assert.equal(id, 'plom-open');
    const chooserShown = page.waitForEvent('filechooser');
    await page.evaluate(() => 0); // the browser asked to hand the chooser over first
    await page.keyboard.press('Enter');
    await (await chooserShown).setFiles(path.join(SOURCE_DIR, 'samples/yetnorae.utf8.txt'));
    await page.waitForFunction(() => window.plom.runs === 2 && window.plom.idle());
    assert.match(await page.textContent('#plom-status'), /yetnorae\.utf8\.txt: UTF-8, shown converted to Johab/);
    // The screen has the keys at once; the UTF-8 text looks as the Johab sample.
    assert.equal(await activeId(page), 'plom-canvas');
    const opened = await plomScreen(page);
    assert.equal(opened.compare(first) === 0, false, 'the name box shows the new name');
    await page.keyboard.press('PageDown');
    await page.waitForFunction(() => window.plom.idle());
    assert.notEqual((await plomScreen(page)).compare(opened), 0, 'PgDn moved nothing');

    // Full screen from its button: the screen and its keys, the keys going to it.
    await page.focus('#plom-fullscreen');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.fullscreenElement?.id === 'plom-area' &&
      document.activeElement?.id === 'plom-canvas');
    assert.equal(await page.getAttribute('#plom-fullscreen', 'aria-pressed'), 'true');
    const fits = await page.evaluate(() => {
      const box = document.getElementById('plom-canvas').getBoundingClientRect();
      return box.right <= innerWidth && box.bottom <= innerHeight;
    });
    assert.ok(fits, 'the screen does not fit the full screen');
    await page.evaluate(() => document.exitFullscreen());
    await page.waitForFunction(() => document.getElementById('plom-fullscreen').getAttribute('aria-pressed') === 'false');
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});
