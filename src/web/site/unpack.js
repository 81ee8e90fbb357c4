// The unpacking of a file that the page carries packed (src/web/pack.py):
// unpack.wasm, a wasm module of its own without imports, reads the packed
// bytes at kelvo_unpack_heap() in its memory and writes the file after
// them. Pure: the page's assets.js and the tests in node use it alike.

// The size bytes that packed unpacks to, by unpacker (the bytes of
// unpack.wasm); throws when they are not that.
export function unpack(packed, size, unpacker) {
  const {memory, kelvo_unpack_heap: heap, kelvo_unpack: run} =
      new WebAssembly.Instance(new WebAssembly.Module(unpacker), {}).exports;
  const input = heap();
  const output = input + packed.length;
  const end = output + size;
  if (end > memory.buffer.byteLength) {
    memory.grow(Math.ceil((end - memory.buffer.byteLength) / 65536));
  }
  new Uint8Array(memory.buffer).set(packed, input);
  if (run(input, packed.length, output, size) !== size) throw new Error('not packed whole');
  return new Uint8Array(memory.buffer, output, size);
}
