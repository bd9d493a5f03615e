// What the browser tests share: the site served on the loopback address,
// Debian's chromium (or PT_CHROMIUM) driven headless by playwright-core, and
// the native tools the page is compared with.
import { execFileSync } from 'node:child_process';
import { inflateSync } from 'node:zlib';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { serve } from '../serve.mjs';

// Set by CTest: the site, the npm folder with playwright-core, the native build.
export const SITE_DIR = process.env.PT_SITE_DIR;
export const NATIVE_BUILD_DIR = process.env.PT_NATIVE_BUILD_DIR;
export const SOURCE_DIR = process.env.PT_SOURCE_DIR;
const NPM_DIR = process.env.PT_NPM_DIR;

// playwright-core, which scripts/install-deps.sh puts into the npm folder.
// Without it a test is skipped (CTest's SKIP_RETURN_CODE) on a developer's
// machine, and fails in CI, which has to run it.
const SKIPPED = 77;
const playwright = loadPlaywright();

function loadPlaywright() {
  const require = createRequire(path.join(NPM_DIR, 'package.json'));
  try {
    return require('playwright-core');
  } catch {
    const message = `playwright-core is not in ${NPM_DIR}: run scripts/install-deps.sh`;
    const ci = process.env.CI ?? '';
    if (ci !== '' && ci !== 'false' && ci !== '0') throw new Error(message);
    console.error(`skipped: ${message}`);
    process.exit(SKIPPED);
  }
}

export function chromiumPath() {
  if (process.env.PT_CHROMIUM) return process.env.PT_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    if (dir && existsSync(candidate)) return candidate;
  }
  return null;
}

export function nativeTool(name) {
  const tool = path.join(NATIVE_BUILD_DIR, name);
  if (!existsSync(tool))
    throw new Error(`${tool} is missing: build the native tree first ` +
      '(cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build)');
  return tool;
}

export function runTool(tool, args, options = {}) {
  return execFileSync(tool, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

export function scratchDir() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'pt-browser-'));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Debian's chromium, headless, with the flags every test and benchmark wants.
export function launchBrowser() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return playwright.chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

// The site served and a browser page on it; close() ends both. options:
// context (playwright's newContext options, touch and viewport among them),
// beforeLoad(page, context) before the page is loaded, wait (false: return
// without waiting for PLOM's first screen).
export async function openSite(hash = '', options = {}) {
  const server = await serve(SITE_DIR, 0);
  const browser = await launchBrowser();
  const context = await browser.newContext({ acceptDownloads: true, ...options.context });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const origin = `http://127.0.0.1:${server.address().port}`;
  if (options.beforeLoad) await options.beforeLoad(page, context);
  await page.goto(`${origin}/${hash}`);
  // PLOM starts on the sample text in every case: its first screen is the
  // page being ready.
  if (options.wait !== false)
    await page.waitForFunction(() => window.plom && window.plom.runs >= 1 && window.plom.idle());
  return {
    page,
    context,
    origin,
    errors,
    // The server gone, as when the network is: what the browser keeps.
    stopServer: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
    close: async () => {
      await browser.close();
      if (server.listening) await new Promise((resolve) => server.close(resolve));
    },
  };
}

// PLOM's screen on the page once the viewer waits for a key: 640 x 480 RGB.
export async function plomScreen(page) {
  await page.waitForFunction(() => window.plom && window.plom.idle());
  const base64 = await page.evaluate(() => {
    const canvas = document.getElementById('plom-canvas');
    const rgba = canvas.getContext('2d').getImageData(0, 0, 640, 480).data;
    const rgb = new Uint8Array(640 * 480 * 3);
    for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) rgb.set(rgba.subarray(i, i + 3), o);
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000)
      text += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

// The pixels of an 8-bit RGB or RGBA PNG without interlacing, as the native
// tools and the browser's screenshots write them: {width, height, rgb}.
export function decodePng(bytes) {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (!signature.every((b, i) => bytes[i] === b)) throw new Error('not a PNG file');
  let width = 0, height = 0, channels = 3;
  const idat = [];
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0)
        throw new Error('only 8-bit RGB or RGBA PNG without interlacing is read here');
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const line = Buffer.alloc(stride), previous = Buffer.alloc(stride);
  const rgb = Buffer.alloc(width * 3 * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const coded = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? line[x - channels] : 0;
      const b = previous[x];
      const c = x >= channels ? previous[x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[x] = (coded[x] + predictor) & 0xff;
    }
    for (let x = 0; x < width; ++x) line.copy(rgb, (y * width + x) * 3, x * channels, x * channels + 3);
    line.copy(previous);
  }
  return { width, height, rgb };
}

// How many pixels of two RGB screens differ, and where the first one is.
export function screenDifference(a, b, width = 640) {
  let count = 0, first = null;
  for (let i = 0; i < Math.max(a.length, b.length); i += 3) {
    if (a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2]) continue;
    if (first === null) first = { x: (i / 3) % width, y: Math.floor(i / 3 / width) };
    ++count;
  }
  return { count, first };
}

// Drops files on an element as a person's drag and drop does.
export async function dropFiles(page, selector, files) {
  const payload = files.map(({ name, bytes }) => ({ name, base64: Buffer.from(bytes).toString('base64') }));
  await page.evaluate(({ selector, payload }) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of payload)
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    const target = document.querySelector(selector);
    for (const type of ['dragenter', 'dragover', 'drop'])
      target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, { selector, payload });
}

// Presses keys on PLOM's canvas, each once the viewer waits for a key again.
export async function pressKeys(page, keys) {
  await page.focus('#plom-canvas');
  for (const key of keys) {
    await page.waitForFunction(() => window.plom.idle());
    await page.keyboard.press(key);
  }
}
