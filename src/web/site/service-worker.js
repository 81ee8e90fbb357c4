// The service worker: keeps the site's files in a cache named by the build,
// so that after one visit the page starts and plays without a network. The
// build writes the line of kSite: the build's name (a hash of the site's
// files) and the files. A new build is a new worker: once installed it
// takes over at once and drops the caches of the builds before it, so the
// page opened next runs the new build; the page open meanwhile keeps what
// it has loaded.
'use strict';

const kSite = {
  build: 'source',
  files: []
};  // written by the build
const kCache = `kelvo340-${kSite.build}`;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    // Past the browser's HTTP cache, which may hold the build before.
    await cache.addAll(['./', ...kSite.files].map((name) => new Request(name, {cache: 'reload'})));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('kelvo340-') && name !== kCache) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The site's files from the cache; anything else from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    return (await cache.match(request, {ignoreSearch: true})) ?? fetch(request);
  })());
});
