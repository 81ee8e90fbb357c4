// The score folder in the browser's storage: one IndexedDB record per file,
// keyed by the file's path, its value {timestamp, mode, contents}, in the
// store "FILE_DATA" of the database named after the folder ("/scores"), at
// version 21. Every page of the site since the first has kept its tables
// so, and reads them so.

const kVersion = 21;
const kStore = 'FILE_DATA';
const kFileMode = 0o100666;

// Resolves the request's result, or rejects with its error.
function settled(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// The stored folder at directory: load() resolves to a Map of its files'
// names to their bytes; store(files), files such a Map, makes the stored
// folder hold those files and no other, in one transaction.
export function openStoredFolder(directory) {
  const prefix = `${directory}/`;
  let opened = null;

  function database() {
    if (opened === null) {
      const request = indexedDB.open(directory, kVersion);
      request.onupgradeneeded = () => {
        const db = request.result;
        const store = db.objectStoreNames.contains(kStore) ?
            request.transaction.objectStore(kStore) :
            db.createObjectStore(kStore);
        if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp');
      };
      opened = settled(request);
      opened.catch(() => {
        opened = null;  // the next load or store tries again
      });
    }
    return opened;
  }

  // The folder's own files among the keys: its names, with no folder below.
  const nameOf = (key) =>
      typeof key === 'string' && key.startsWith(prefix) && !key.slice(prefix.length).includes('/') ?
      key.slice(prefix.length) :
      null;

  return {
    async load() {
      const db = await database();
      const store = db.transaction(kStore, 'readonly').objectStore(kStore);
      const [keys, values] =
          await Promise.all([settled(store.getAllKeys()), settled(store.getAll())]);
      const files = new Map();
      keys.forEach((key, i) => {
        const name = nameOf(key);
        const contents = values[i]?.contents;
        if (name !== null && name !== '' && contents !== undefined) {
          files.set(name, contents instanceof Uint8Array ? contents : new Uint8Array(contents));
        }
      });
      return files;
    },

    async store(files) {
      const db = await database();
      const transaction = db.transaction(kStore, 'readwrite');
      const done = new Promise((resolve, reject) => {
        transaction.oncomplete = () => resolve();
        transaction.onerror = () => reject(transaction.error);
        transaction.onabort = () => reject(transaction.error ?? new Error('stockage interrompu'));
      });
      const store = transaction.objectStore(kStore);
      const keys = await settled(store.getAllKeys());
      for (const key of keys) {
        const name = nameOf(key);
        if (name !== null && !files.has(name)) store.delete(key);
      }
      const timestamp = new Date();
      for (const [name, bytes] of files) {
        store.put({timestamp, mode: kFileMode, contents: bytes}, prefix + name);
      }
      return done;
    },
  };
}
