/*
 * Loads a whole ELF file into memory and collects its dynamic tags, needed libraries and dynamic
 * symbols by walking the section headers. The file header is checked first, then the header table
 * is copied out, and only then are the dynamic and symbol sections visited. Names are kept in the
 * file as offsets into a string table, which is found through the link field of the section being
 * read. Failures in the header checks are reported through the error text of the result, with the
 * lists still empty.
 */
#include "elf_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace elf {
namespace {

// Subtracting from the size, instead of adding to the offset, keeps a huge offset from wrapping
// round and passing the test. On failure out keeps its old value. The memcpy allows offsets that
// are not aligned for T.
template <typename T>
bool get(const std::vector<char>& bytes, std::uint64_t offset, T& out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

// The index counts from the start of the table: in a table holding a null, "abc" and a null, index
// 1 gives "abc". An index at or past the size gives an empty string, and a name without a null
// stops at the table's end.
std::string string_at(const std::vector<char>& bytes, std::uint64_t table, std::uint64_t size, std::uint32_t index) {
  if (index >= size || table + size > bytes.size()) return {};
  const char* start = bytes.data() + table + index;
  const void* end = std::memchr(start, '\0', size - index);
  return std::string(start, end ? static_cast<const char*>(end) - start : size - index);
}

// Field order and widths follow the file, so a header can be copied in whole: 8 + 32 + 8 + 16 = 64
// bytes with no padding.
struct section {
  std::uint32_t name, type;
  std::uint64_t flags, addr, offset, size;
  std::uint32_t link, info;
  std::uint64_t align, entsize;
};
static_assert(sizeof(section) == 64);

}  // namespace

image read(const std::string& path) {
  image result;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    result.error = "cannot open " + path;
    return result;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The 64 bytes asked for cover the whole file header, so the four reads below, the last ending
  // at 0x3E + 2 = 64, cannot fail and go unchecked. The magic is split in two literals because E
  // is a hex digit and would be taken into the \x7f escape.
  if (bytes.size() < 64 ||
      std::memcmp(bytes.data(),
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      bytes[4] != 2 || bytes[5] != 1) {
    result.error = "not a 64-bit little-endian ELF file";
    return result;
  }
  std::uint64_t shoff = 0;
  std::uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
  get(bytes, 0x28, shoff);
  get(bytes, 0x3A, shentsize);
  get(bytes, 0x3C, shnum);
  get(bytes, 0x3E, shstrndx);
  if (shentsize != sizeof(section)) {
    result.error = "unexpected section header size";
    return result;
  }
  std::vector<section> sections(shnum);
  for (std::uint16_t i = 0; i < shnum; ++i) {
    if (!get(bytes, shoff + std::uint64_t{i} * shentsize, sections[i])) {
      result.error = "truncated section headers";
      return result;
    }
  }
  // With an index out of range there are no section names, and an init array is then recognised by
  // its section type alone.
  const section* names = shstrndx < shnum ? &sections[shstrndx] : nullptr;
  constexpr std::uint32_t sht_dynamic = 6, sht_dynsym = 11, sht_init_array = 14;
  for (const section& s : sections) {
    if (s.type == sht_init_array) result.has_init_array_section = true;
    if (names && string_at(bytes, names->offset, names->size, s.name) == ".init_array" && s.size > 0)
      result.has_init_array_section = true;
    if (s.type == sht_dynamic) {
      const section& strtab = sections.at(s.link);
      for (std::uint64_t off = s.offset; off + 16 <= s.offset + s.size; off += 16) {
        std::int64_t tag = 0;
        std::uint64_t value = 0;
        get(bytes, off, tag);
        get(bytes, off + 8, value);
        // Tag 0 ends the dynamic list, even when the section has room for more 16-byte entries.
        if (tag == 0) break;
        result.dynamic_tags.push_back(tag);
        if (tag == dt_needed)
          result.needed.push_back(string_at(bytes, strtab.offset, strtab.size, static_cast<std::uint32_t>(value)));
      }
    }
    if (s.type == sht_dynsym) {
      const section& strtab = sections.at(s.link);
      // Starts one 24-byte entry in, because the first entry of a symbol table is a reserved empty
      // one.
      for (std::uint64_t off = s.offset + 24; off + 24 <= s.offset + s.size; off += 24) {
        std::uint32_t name = 0;
        std::uint8_t info = 0;
        std::uint16_t shndx = 0;
        get(bytes, off, name);
        get(bytes, off + 4, info);
        get(bytes, off + 6, shndx);
        symbol sym;
        sym.name = string_at(bytes, strtab.offset, strtab.size, name);
        sym.defined = shndx != 0;
        // The high four bits hold the binding and the low four the type: 0x12 is a global
        // function, 0x22 a weak one.
        const int binding = info >> 4;
        sym.global = binding == 1 || binding == 2;
        sym.function = (info & 0xF) == 2;
        result.symbols.push_back(sym);
      }
    }
  }
  return result;
}

}  // namespace elf
