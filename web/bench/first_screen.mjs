// PLOM's first screen on an emulated slow mobile link (150 ms round trip,
// 1.6 Mbit/s down, 750 kbit/s up, as Lighthouse's slow 4G), from a cold
// cache: the time from navigation to the first screen drawn and the bytes
// moved by then, with what they were.
//   node web/bench/first_screen.mjs [BUILD_WEB_DIR]
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webBuild = path.resolve(process.argv[2] ?? path.join(source, 'build-web'));
process.env.PT_SITE_DIR ??= path.join(webBuild, 'site');
process.env.PT_NPM_DIR ??= path.join(webBuild, 'npm');
const { openSite } = await import('../tests/harness.mjs');

const LOADS = 3;
const SLOW_4G = {
  offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8,
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The first load only warms the server up (its best compression is made
// meanwhile, as a long-running server has it).
const runs = [];
for (let i = 0; i <= LOADS; ++i) {
  const site = await openSite('', {
    beforeLoad: async (page, context) => {
      const cdp = await context.newCDPSession(page);
      await cdp.send('Network.enable');
      await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
      await cdp.send('Network.emulateNetworkConditions', SLOW_4G);
    },
  });
  runs.push(await site.page.evaluate(() => {
    const shown = window.plom.firstScreenMs;
    const entries = [...performance.getEntriesByType('navigation'),
      ...performance.getEntriesByType('resource')].filter((e) => e.responseEnd <= shown);
    return {
      ms: shown,
      bytes: entries.reduce((sum, e) => sum + e.transferSize, 0),
      files: entries.map((e) => `${e.name.replace(/^.*\//, '') || 'index'} ${(e.transferSize / 1024).toFixed(0)}K`
        + ` ${e.startTime.toFixed(0)}-${e.responseEnd.toFixed(0)}`),
    };
  }));
  await site.close();
  if (i === 0) runs.pop();
}
const best = runs.find((r) => r.ms === median(runs.map((r) => r.ms)));
console.log(`first screen on slow 4G: ${best.ms.toFixed(0)} ms (median of ${LOADS}), ` +
  `${(best.bytes / 1024).toFixed(0)} KB moved by then`);
console.log('  ' + best.files.join('\n  '));
