// The packing of the program's .wasm for the page: what src/web/pack.py
// packs, the page's unpack.js with unpack.wasm (built into
// KELVO_PROGRAM_DIR) gives back byte for byte, for a table of inputs at the
// form's edges and for the program's .wasm itself; too little room and
// damaged input of any kind end in its error, never in a trap of the
// unpacker nor in a cut input taken for the whole file.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {unpack} from '../../src/web/site/unpack.js';

const source = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const programDirectory = process.env.KELVO_PROGRAM_DIR ?? join(source, 'build-web', 'program');
const unpacker = readFileSync(join(programDirectory, 'unpack.wasm'));

// packed unpacked to size bytes, as the page does: the bytes, or null for
// the unpacker's error (never another, such as a trap).
function unpacked(packed, size) {
  try {
    return Buffer.from(unpack(packed, size, unpacker));
  } catch (error) {
    assert.equal(error.message, 'not packed whole');
    return null;
  }
}

// Each input packed by pack.py, in one run of it per input.
function packAll(inputs) {
  const folder = mkdtempSync(join(tmpdir(), 'kelvo340-pack-'));
  try {
    return inputs.map((bytes, i) => {
      const from = join(folder, `${i}.in`);
      const to = join(folder, `${i}.packed`);
      writeFileSync(from, bytes);
      execFileSync('python3', [join(source, 'src', 'web', 'pack.py'), from, to]);
      return readFileSync(to);
    });
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
}

// n bytes that repeat nothing, from seed.
function noise(n, seed) {
  const bytes = Buffer.alloc(n);
  let x = seed;
  for (let i = 0; i < n; ++i) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

const program = readFileSync(join(programDirectory, 'kelvo340.wasm'));
const kCases = [
  ['nothing', Buffer.alloc(0)],
  ['one byte', Buffer.of(7)],
  ['14 literals (the count in the token)', noise(14, 1)],
  ['15 literals (one byte more for the count)', noise(15, 2)],
  ['270 literals (a byte of 255 in the count)', noise(270, 3)],
  [
    'a copy of 18 bytes (its length in the token)',
    Buffer.concat([noise(20, 4), noise(20, 4).subarray(0, 18)])
  ],
  [
    'a copy of 19 bytes (one byte more for the length)',
    Buffer.concat([noise(20, 5), noise(20, 5).subarray(0, 19)])
  ],
  ['a run of one byte (copies of themselves)', Buffer.alloc(100000, 0x61)],
  ['a copy from 65535 bytes back', Buffer.concat([noise(30, 6), noise(65505, 7), noise(30, 6)])],
  [
    'a copy from 65536 bytes back (out of reach: literals)',
    Buffer.concat([noise(30, 8), noise(65506, 9), noise(30, 8)])
  ],
  ['noise', noise(50000, 10)],
  [
    'text',
    Buffer.from('Encore  5 nombres à trouver.  Essai n°  1  >  500   trop grand\n'.repeat(300))
  ],
  ['the program\'s .wasm', program],
];

test('what pack.py packs unpacks byte for byte, and needs all its room', () => {
  const packed = packAll(kCases.map(([, bytes]) => bytes));
  kCases.forEach(([name, bytes], i) => {
    assert.deepEqual(unpacked(packed[i], bytes.length), bytes, name);
    if (bytes.length > 0)
      assert.equal(unpacked(packed[i], bytes.length - 1), null, `${name}: less room`);
  });
  const programPacked = packed[kCases.length - 1];
  assert.ok(
      programPacked.length < program.length * 0.6,
      `the program packs to ${programPacked.length} of ${program.length} bytes`);
});

test('damaged input is the unpacker\'s error, never a trap; cut short, never whole', () => {
  const [packed] = packAll([program]);
  // Cut after a record's literals, the rest reads as the last record, short
  // of the size that the page carries for the file.
  for (let cut = 0; cut < packed.length; cut += 499) {
    assert.equal(unpacked(packed.subarray(0, cut), program.length), null, `cut at ${cut}`);
  }
  const flips = noise(3 * 400, 11);
  for (let i = 0; i < 400; ++i) {
    const damaged = Buffer.from(packed);
    damaged[(flips[3 * i] << 8 | flips[3 * i + 1]) % damaged.length] ^= flips[3 * i + 2] | 1;
    const got = unpacked(damaged, program.length);
    // A changed literal unpacks, to other bytes than the file's own: the
    // page's compile of them says so.
    if (got !== null) assert.equal(got.length, program.length);
  }
  for (let seed = 0; seed < 200; ++seed) unpacked(noise(3000, 100 + seed), 100000);
  assert.equal(unpacked(Buffer.of(0x0f), 10), null, 'a copy without its distance');
  assert.equal(unpacked(Buffer.of(0x10, 65, 0x00, 5, 0), 10), null, 'a copy from before the start');
  assert.equal(unpacked(Buffer.of(0x10, 65, 0x00, 0, 0, 0x00), 10), null, 'a copy from 0 back');
  assert.equal(unpacked(Buffer.of(0xf0, 255, 255, 255), 1000), null, 'a count that never ends');
});
