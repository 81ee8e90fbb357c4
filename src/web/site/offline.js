// Keeps the site for play without a network: a served page with its
// manifest registers the service worker, which keeps the site's files
// (service-worker.js). The page made as one file has no manifest and
// registers nothing. The page calls it once its first screen is drawn:
// the worker's install fetches every file, which the start need not wait
// for.

export function keepOffline() {
  if ('serviceWorker' in navigator && document.querySelector('link[rel="manifest"]') !== null) {
    navigator.serviceWorker.register('service-worker.js').catch((error) => {
      console.warn('kelvo340: the site cannot be kept for play offline:', error);
    });
  }
}
