// The page's files beyond itself: the glyph file, the program's .wasm and
// the audio worklet. On the site they are fetched beside the page; the
// page made as one file (kelvo340.html) carries them inside it, in the
// table below, which its build fills.
'use strict';

const KelvoAssets = (() => {
  const kEmbedded = {};  // name: base64 of the file, in the one-file page

  function decode(base64) { return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)); }

  const embedded = Object.keys(kEmbedded).length > 0;

  // The bytes of the file name, fetched with its status checked.
  async function bytes(name) {
    if (name in kEmbedded) return decode(kEmbedded[name]);
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
    return new Uint8Array(await response.arrayBuffer());
  }

  // A URL of the file name, for what loads a URL (the audio worklet).
  function url(name, type) {
    if (!(name in kEmbedded)) return name;
    return URL.createObjectURL(new Blob([decode(kEmbedded[name])], {type}));
  }

  return {
    embedded,
    bytes,
    url,
    // The program's .wasm when the page carries it, else undefined.
    wasm: () => ('kelvo340.wasm' in kEmbedded ? decode(kEmbedded['kelvo340.wasm']) : undefined),
  };
})();
