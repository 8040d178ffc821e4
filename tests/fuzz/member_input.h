// The input form of fuzz_member: a 32-bit little-endian control word, then NAME.idx (its
// length is the control word's low 24 bits, modulo what is left), then NAME.DAT. Before the
// files are written their checksums are made right again, and unless bit 31 of the control
// word is set, the data size recorded in NAME.idx and the database id in NAME.DAT are made to
// agree with the other file, so that the fuzzer reaches what lies behind these checks. Bits 28
// and 29 choose the LIBNAME options of the session.
#pragma once

#include <cstdint>
#include <vector>

#include "standin/dlxapi/format.h"

namespace fuzz {

inline std::uint32_t get_u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline std::uint64_t get_u64(const std::vector<std::uint8_t>& b, std::size_t at) {
  return get_u32(b, at) | static_cast<std::uint64_t>(get_u32(b, at + 4)) << 32;
}
inline void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_u64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  put_u32(b, at, static_cast<std::uint32_t>(v));
  put_u32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Makes the checksums of the two files right (and, with `agree`, their size and id fields).
inline void reseal(std::vector<std::uint8_t>& idx, std::vector<std::uint8_t>& dat, bool agree) {
  if (agree && idx.size() >= 64) put_u64(idx, 24, dat.size());
  if (agree && idx.size() >= 64 && dat.size() >= 32)
    for (int i = 0; i < 8; ++i) dat[16 + i] = idx[32 + i];
  if (idx.size() >= 64) {
    const std::uint32_t header = get_u32(idx, 12), stride = get_u32(idx, 16), count = get_u32(idx, 20);
    if (header >= 64 && header <= idx.size() && stride >= 256) {
      // Each entry's value checksum, where the entry and its values lie within the files.
      for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t at = header + k * stride;
        if (at + 256 > idx.size()) break;
        const std::uint64_t offset = get_u64(idx, at + 240);
        const std::uint64_t values = static_cast<std::uint64_t>(get_u32(idx, at + 24)) * 8;
        if (offset <= dat.size() && values <= dat.size() - offset)
          put_u32(idx, at + 248, standin::crc32c(dat.data() + offset, values));
      }
      put_u32(idx, 40, standin::crc32(idx.data() + header, idx.size() - header));
    }
    put_u32(idx, 60, standin::crc32(idx.data(), 60));
  }
  if (dat.size() >= 32) put_u32(dat, 28, standin::crc32(dat.data(), 28));
}

inline void split_input(const std::uint8_t* data, std::size_t size, std::uint32_t& control,
                        std::vector<std::uint8_t>& idx, std::vector<std::uint8_t>& dat) {
  control = 0;
  for (int i = 0; i < 4 && static_cast<std::size_t>(i) < size; ++i)
    control |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  const std::size_t rest = size > 4 ? size - 4 : 0;
  const std::size_t idx_size = rest == 0 ? 0 : (control & 0xFFFFFFu) % (rest + 1);
  idx.assign(data + (size - rest), data + (size - rest) + idx_size);
  dat.assign(data + (size - rest) + idx_size, data + size);
}

}  // namespace fuzz
