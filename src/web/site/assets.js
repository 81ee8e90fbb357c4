// The page's files beyond its scripts: the glyph file, the program's .wasm
// and the audio worklet. The page carries the glyph file and the .wasm
// inside it (the build puts each in base64 in a script element of type
// application/octet-stream whose data-file names it), so that the program
// starts from the page's one response; the site serves the audio worklet
// beside the page, for the sound's start. The page made as one file
// (kelvo340.html) carries the worklet too. The .wasm is carried packed
// (data-packed gives its size unpacked), with its unpacker, unpack.wasm
// (unpack.js).
import {unpack} from './unpack.js';

const kFiles = ['cp437.font', 'unpack.wasm', 'kelvo340.wasm', 'sound-worklet.js'];

const kServedWhole = 'Vérifiez que le site est servi en entier, puis rechargez la page.';

// The element that carries the file name, or null: the page's scripts of
// type application/octet-stream, by their data-file, found in one pass.
let carriers = null;
function carrier(wanted) {
  if (carriers === null) {
    carriers = new Map();
    for (const element of document.scripts) {
      const name = element.getAttribute('data-file');
      if (element.type === 'application/octet-stream' && !carriers.has(name)) {
        carriers.set(name, element);
      }
    }
  }
  return carriers.get(wanted) ?? null;
}

function decode(base64) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(base64);
  return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
}

export const assets = {
  // The page carries every file: it plays from disk.
  whole: kFiles.every((name) => carrier(name) !== null),
  kServedWhole,
  // The bytes of the file name that the page carries; throws, with the
  // reason in French, when it does not carry them whole.
  bytes(name) {
    const element = carrier(name);
    if (element === null) throw new Error(`${name} manque dans la page. ${kServedWhole}`);
    const size = element.dataset.packed;
    const unpacker = size === undefined ? null : assets.bytes('unpack.wasm');
    try {
      const bytes = decode(element.textContent.trim());
      return unpacker === null ? bytes : unpack(bytes, Number(size), unpacker);
    } catch (error) {
      throw new Error(`${name} est abîmé dans la page. ${kServedWhole}`);
    }
  },
  // A URL of the file name, for what loads a URL (the audio worklet).
  url: (name, type) =>
      (carrier(name) === null ? name : URL.createObjectURL(new Blob([assets.bytes(name)], {type}))),
};
