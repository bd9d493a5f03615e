// What the browser tests share: the site served on the loopback address,
// Debian's chromium (or PT_CHROMIUM) driven headless by playwright-core, and
// the native tools the page is compared with.
import { execFileSync } from 'node:child_process';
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

// The site served and a browser page on it; close() ends both.
export async function openSite(hash = '') {
  const require = createRequire(path.join(NPM_DIR, 'package.json'));
  let playwright;
  try {
    playwright = require('playwright-core');
  } catch {
    throw new Error(`playwright-core is not in ${NPM_DIR}: run scripts/install-deps.sh`);
  }
  const server = await serve(SITE_DIR, 0);
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await playwright.chromium.launch({
    executablePath: chromiumPath(), headless: true, args,
  });
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/${hash}`);
  return {
    page,
    errors,
    close: async () => {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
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
