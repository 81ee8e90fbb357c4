// Unpacks what pack.py packs: the page carries the program's .wasm packed,
// and this, a wasm module of its own, unpacks it before the page compiles
// it. It uses nothing outside its own memory: the page puts the packed
// bytes at kelvo_unpack_heap(), room for the output after them, and calls
// kelvo_unpack. Damaged input of any kind ends in an error, never a read or
// a write outside the two buffers.
#include <cstddef>
#include <cstdint>

namespace {

constexpr uint32_t kMinMatch = 4;
constexpr uint32_t kLargest = 1u << 30;  // no count comes near it

// Adds to value the bytes that follow a nibble of 15 at in[at]: false when
// the input ends first or the count grows past any size.
bool AddCount(const uint8_t* in, uint32_t size, uint32_t& at, uint32_t& value) {
  for (;;) {
    if (at >= size) return false;
    const uint32_t byte = in[at++];
    value += byte;
    if (value > kLargest) return false;
    if (byte != 255) return true;
  }
}

}  // namespace

extern "C" unsigned char __heap_base;

// Where the page may put the input and the output: from here to the end of
// the memory, which the page grows as it needs.
extern "C" __attribute__((export_name("kelvo_unpack_heap"))) uint32_t kelvo_unpack_heap() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&__heap_base));
}

// Unpacks the in_size bytes at in into the room bytes at out; the size of
// the output, or -1 when the input is no whole packed file or its output
// needs more room.
extern "C" __attribute__((export_name("kelvo_unpack"))) int32_t kelvo_unpack(const uint8_t* in,
                                                                             uint32_t in_size,
                                                                             uint8_t* out,
                                                                             uint32_t room) {
  uint32_t at = 0;
  uint32_t size = 0;
  while (at < in_size) {
    const uint32_t token = in[at++];
    uint32_t literals = token >> 4;
    if (literals == 15 && !AddCount(in, in_size, at, literals)) return -1;
    if (literals > in_size - at || literals > room - size) return -1;
    __builtin_memcpy(out + size, in + at, literals);
    at += literals;
    size += literals;
    if (at == in_size) {
      // The last record: literals alone.
      return (token & 15) == 0 ? static_cast<int32_t>(size) : -1;
    }
    if (in_size - at < 2) return -1;
    const uint32_t distance = in[at] | static_cast<uint32_t>(in[at + 1]) << 8;
    at += 2;
    uint32_t length = (token & 15) + kMinMatch;
    if ((token & 15) == 15 && !AddCount(in, in_size, at, length)) return -1;
    if (distance == 0 || distance > size || length > room - size) return -1;
    uint8_t* to = out + size;
    const uint8_t* from = to - distance;
    if (distance >= length) {
      __builtin_memcpy(to, from, length);
    } else {
      for (uint32_t i = 0; i < length; ++i) to[i] = from[i];  // a copy of what it writes
    }
    size += length;
  }
  return -1;  // no last record
}
