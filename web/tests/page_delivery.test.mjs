// How the page is delivered: the server's answers (400 for a path it cannot
// read, compressed files with ETags and 304s), TALVO's code fetched only
// when its tab is shown and its module once for the page and the WAV
// worker, the site working offline from its service worker, and links that
// open a file of the site, with the address following the tab.
import assert from 'node:assert/strict';
import { request } from 'node:http';
import test from 'node:test';
import { SITE_DIR, openSite } from './harness.mjs';
import { serve } from '../serve.mjs';

function get(port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    request({ host: '127.0.0.1', port, path, headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject).end();
  });
}

test('the server answers bad paths with 400 and sends compressed files with ETags', async () => {
  const server = await serve(SITE_DIR, 0);
  const { port } = server.address();
  try {
    for (const path of ['/%E0%A4%A', '/%', '/fonts/%ZZ.FNT'])
      assert.equal((await get(port, path)).status, 400, path);
    const plain = await get(port, '/plom.wasm');
    assert.equal(plain.status, 200, 'the server died on a bad path');
    assert.equal(plain.headers['content-encoding'], undefined);
    for (const encoding of ['br', 'gzip']) {
      const packed = await get(port, '/plom.wasm', { 'Accept-Encoding': encoding });
      assert.equal(packed.headers['content-encoding'], encoding);
      assert.ok(packed.body.length < plain.body.length / 2, `${encoding}: ${packed.body.length} of ${plain.body.length} bytes`);
      assert.equal(packed.headers.etag, plain.headers.etag);
    }
    const again = await get(port, '/plom.wasm', { 'If-None-Match': plain.headers.etag, 'Accept-Encoding': 'br' });
    assert.equal(again.status, 304);
    assert.equal(again.body.length, 0);
    assert.equal((await get(port, '/plom.wasm', { 'If-None-Match': 'W/"other"' })).status, 200);
    assert.equal((await get(port, '/no-such-file')).status, 404);
    assert.equal((await get(port, '/../../etc/passwd')).status, 404);
  } finally {
    await new Promise((resolve) => server.close(resolve));
  }
});

test('TALVO is fetched when shown, its module once for page and worker', async () => {
  const fetched = [];
  const site = await openSite('', {
    // No service worker, which fetches the whole site for later.
    context: { serviceWorkers: 'block' },
    beforeLoad: (page, context) => context.on('request', (r) => fetched.push(new URL(r.url()).pathname)),
  });
  const { page } = site;
  try {
    assert.deepEqual(fetched.filter((p) => /talvo/.test(p)), [], 'TALVO fetched for PLOM\'s first screen');
    await page.click('#show-talvo');
    await page.waitForFunction(() => window.talvo?.machine);
    await page.fill('#talvo-seconds', '1');
    await page.click('#talvo-playlist li:first-child button.save');
    await page.waitForFunction(() => /saved$/.test(document.getElementById('talvo-wav-state').textContent));
    assert.equal(fetched.filter((p) => p === '/talvo.wasm').length, 1, `talvo.wasm: ${fetched}`);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});

test('the site works without its server once it has been visited', async () => {
  const site = await openSite();
  const { page } = site;
  try {
    // Installed (the site in its cache) and in charge of the page.
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 20000 });
    await site.stopServer();
    await page.reload();
    await page.waitForFunction(() => window.plom && window.plom.runs >= 1 && window.plom.idle());
    await page.click('#show-talvo');
    await page.waitForFunction(() => window.talvo?.machine && document.querySelectorAll('#talvo-playlist li').length === 2);
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});

test('links open a file of the site, and the address follows the tab', async () => {
  const site = await openSite('#talvo=samples/ode.ims');
  const { page } = site;
  try {
    await page.waitForFunction(() => window.talvo?.songs.length === 3);
    assert.match(await page.textContent('#talvo-state'), /^ode\.ims: from the link; press Play$/);
    assert.equal(await page.evaluate(() => window.talvo.current), 2);
    await page.click('#show-plom');
    assert.equal(await page.evaluate(() => location.hash), '#plom');
    await page.click('#show-talvo');
    assert.equal(await page.evaluate(() => location.hash), '#talvo=samples/ode.ims');

    await page.evaluate(() => { location.hash = '#plom=samples/yetnorae.txt'; });
    await page.waitForFunction(() => window.plom.runs === 2 && window.plom.idle());
    assert.equal(await page.textContent('#plom-status'), 'yetnorae.txt');
    await page.evaluate(() => { location.hash = '#plom=http://example.com/a.txt'; });
    await page.waitForFunction(() => /only files of this site/.test(document.getElementById('plom-status').textContent));
    await page.evaluate(() => { location.hash = '#plom=samples/none.txt'; });
    await page.waitForFunction(() => /samples\/none\.txt: 404/.test(document.getElementById('plom-status').textContent));
    assert.deepEqual(site.errors, []);
  } finally {
    await site.close();
  }
});
