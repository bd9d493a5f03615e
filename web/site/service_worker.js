// The site for use offline: every file of it kept in the browser's cache.
// The network comes first (a rebuilt site shows at once; the server's ETags
// make that a 304 for what has not changed), the cache when it fails.
const CACHE = 'plomtalvo-site-1';
const SITE = [
  './', 'index.html', 'style.css', 'manifest.webmanifest', 'icon.svg', 'icon-192.png',
  'icon-512.png', 'page.js', 'machine.js', 'keys.js', 'encoding.js', 'plom_page.js',
  'talvo_page.js', 'talvo_worklet.js', 'wav_worker.js', 'plom.js', 'plom.wasm', 'talvo.js',
  'talvo.wasm', 'fonts/ENG.FNT', 'fonts/HAN.FNT', 'fonts/SPECIAL.FNT', 'fonts/HANJA.FNT',
  'samples/yetnorae.txt', 'samples/demo.bnk', 'samples/frere.ims', 'samples/ode.ims',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(SITE)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(request);
      if (response.ok && response.status === 200) cache.put(request, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
