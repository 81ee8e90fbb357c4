// The score table in the browser: one table for every page of the site.
// The program's score folder lives in the program's memory and is kept
// in the browser's storage (IndexedDB, storage.js); every page of the site shares one
// lock for it (Web Locks), as programs on a terminal share the file's
// flock. The program's rewrite holds that lock for its whole length and
// loads the folder afresh once it holds it; a board loads the folder afresh
// before it reads the table; the table loaded from a file replaces the
// stored one under the same lock. Every load and store of the folder goes
// through one queue, so that no two run at once.

const kLockName = 'kelvo340-scores';
const kRecordSize = 22;

// "1 résultat", "0 résultat", "2 résultats".
export function resultCount(bytes) {
  const count = Math.floor(bytes / kRecordSize);
  return `${count} résultat${count > 1 ? 's' : ''}`;
}

// The score folder of a program, files being its pull, push, read, write
// and largest (bridge.files in web_bridge.js); wake wakes the program,
// report(text) tells the player of a store that failed.
export function createScores({files, wake, report}) {
  let queue = Promise.resolve();
  let lock = null;  // the program's: { held, release, abort }
  let storing = 0;  // stores not yet done
  let stored = Promise.resolve();
  let persistAsked = false;
  let unavailable = false;  // the first load failed: the page has no storage

  // Runs task after every load and store queued before it.
  function queued(task) {
    const run = queue.then(task);
    queue = run.catch(() => {});
    return run;
  }

  // Runs task holding the site's lock; without Web Locks (a page not
  // served securely) the task runs alone in this page only.
  function withLock(options, task) {
    if (!navigator.locks) return task();
    return navigator.locks.request(kLockName, options, task);
  }

  // Once a result is stored (not the empty table that the first board
  // makes): ask the browser to keep the site's storage rather than clear
  // it when space runs short. Some browsers ask the player.
  function askPersistence() {
    if (persistAsked || !navigator.storage || !navigator.storage.persist) return;
    if (files.read().length < kRecordSize) return;
    persistAsked = true;
    navigator.storage.persist().catch(() => {});
  }

  // Writes the folder back to the browser's storage; resolves once it is
  // there, rejects (the player told) when it could not be.
  function store() {
    storing += 1;
    const push = queued(files.push);
    push.then(askPersistence, (error) => {
      console.warn('kelvo340: the scores could not be stored:', error);
      report('Les scores n’ont pas pu être gardés dans le navigateur.');
    });
    stored = push.catch(() => {}).finally(() => {
      storing -= 1;
    });
    return push;
  }

  return {
    // The first load, as the program starts (every use of the folder comes
    // after it); rejects when the browser has no storage for the page, and
    // the program then waits at its first board for ever.
    load: () => {
      const loaded = typeof indexedDB === 'undefined' || indexedDB === null ?
          Promise.reject(new Error('no IndexedDB')) :
          queued(files.pull);
      return loaded.catch((error) => {
        unavailable = true;
        throw error;
      });
    },

    // The folder as stored now (before a board).
    refresh: () => (unavailable ? new Promise(() => {}) : queued(files.pull).catch((error) => {
      console.warn('kelvo340: the stored scores could not be read:', error);
    })),

    // The program's lock: asked for on the first call, true once held and
    // the folder loaded afresh under it.
    tryLock() {
      if (lock !== null) return lock.held;
      const mine = {held: false, release: null, abort: new AbortController()};
      const released = new Promise((resolve) => {
        mine.release = resolve;
      });
      lock = mine;
      const options = navigator.locks ? {signal: mine.abort.signal} : {};
      withLock(options, async () => {
        await queued(files.pull).catch((error) => {
          console.warn('kelvo340: the stored scores could not be read:', error);
        });
        mine.held = true;
        wake();
        await released;
        await stored;      // what the rewrite stored is in the storage before the lock goes
      }).catch(() => {});  // a request given up before it came
      return false;
    },

    // Lets the program's lock go, or the request for it.
    unlock() {
      if (lock === null) return;
      if (!lock.held) lock.abort.abort();
      lock.release();
      lock = null;
    },

    store,
    storing: () => storing,

    // The stored table, read under the lock.
    read: () => withLock({}, () => queued(files.pull).then(files.read)),

    // The largest table the page takes.
    largest: files.largest,

    // Replaces the stored table with bytes under the lock; resolves to the
    // table it replaced.
    replace: (bytes) => withLock(
        {},
        async () => {
          await queued(files.pull);
          const replaced = files.read();
          files.write(bytes);
          await store();
          return replaced;
        }),
  };
}
