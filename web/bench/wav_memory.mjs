// The memory of the browser's processes around one long "save as WAV" in
// TALVO's page: before, at the peak and after (once the file's link has
// been let go). RSS summed over the processes, so shared pages count more
// than once: the differences are the figure.
//   node web/bench/wav_memory.mjs [BUILD_WEB_DIR [SECONDS]]
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webBuild = path.resolve(process.argv[2] ?? path.join(source, 'build-web'));
const seconds = process.argv[3] ?? '1200';
process.env.PT_SITE_DIR ??= path.join(webBuild, 'site');
process.env.PT_NPM_DIR ??= path.join(webBuild, 'npm');
const { openSite } = await import('../tests/harness.mjs');

const LINK_KEPT_MS = 60000; // the page lets the file's link go after this

// The resident memory of this process's descendants, in MB.
function browserMb() {
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,rss=']).toString().trim().split('\n')
    .map((line) => line.trim().split(/\s+/).map(Number));
  const family = new Set([process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of rows)
      if (family.has(ppid) && !family.has(pid)) grew = family.add(pid);
  }
  family.delete(process.pid);
  return rows.filter(([pid]) => family.has(pid)).reduce((sum, [, , rss]) => sum + rss, 0) / 1024;
}

const site = await openSite('', { context: { serviceWorkers: 'block' } });
const { page } = site;
await page.evaluate(() => window.showProgram('talvo'));
const before = browserMb();
await page.fill('#talvo-seconds', seconds);
let peak = before;
const sampler = setInterval(() => { peak = Math.max(peak, browserMb()); }, 100);
await Promise.all([page.waitForEvent('download', { timeout: 300000 }),
  page.click('#talvo-playlist li:first-child button.save')]);
const state = await page.textContent('#talvo-wav-state');
await new Promise((resolve) => setTimeout(resolve, 3000));
const soon = browserMb();
await new Promise((resolve) => setTimeout(resolve, LINK_KEPT_MS + 2000));
clearInterval(sampler);
const after = browserMb();
await site.close();
console.log(`save as WAV, ${seconds} s of frere.ims (${state}): the browser's processes ` +
  `+${(peak - before).toFixed(0)} MB at the peak, +${(soon - before).toFixed(0)} MB 3 s after, ` +
  `+${(after - before).toFixed(0)} MB once the link is let go`);
