// The page's files beyond itself: the glyph file, the program's .wasm and
// the audio worklet. On the site they are fetched beside the page, each
// with its status checked; the page made as one file (kelvo340.html)
// carries them inside it, in the table below, which its build fills.

const kEmbedded = {};  // name: base64 of the file, in the one-file page

function decode(base64) { return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)); }

const kServedWhole = 'Vérifiez que le site est servi en entier, puis rechargez la page.';

// The response for the file name; rejects, with the reason in French, when
// the file does not come.
async function response(name) {
  if (name in kEmbedded) {
    return new Response(decode(kEmbedded[name]), {
      headers: {
        'Content-Type': name.endsWith('.wasm') ? 'application/wasm' : 'application/octet-stream'
      },
    });
  }
  let fetched;
  try {
    fetched = await fetch(name);
  } catch (error) {
    throw new Error(`${name} n’a pas pu être chargé (le serveur ne répond pas). ${kServedWhole}`);
  }
  if (!fetched.ok) {
    throw new Error(`${name} n’a pas pu être chargé (erreur ${fetched.status}). ${kServedWhole}`);
  }
  return fetched;
}

export const assets = {
  embedded: Object.keys(kEmbedded).length > 0,
  kServedWhole,
  response,
  // The bytes of the file name.
  bytes: async (name) => new Uint8Array(await (await response(name)).arrayBuffer()),
  // A URL of the file name, for what loads a URL (the audio worklet).
  url: (name, type) => {
    if (!(name in kEmbedded)) return name;
    return URL.createObjectURL(new Blob([decode(kEmbedded[name])], {type}));
  },
};
