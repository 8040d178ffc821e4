/*
 * Loads a whole file into memory and decodes its 64-bit PE headers and tables into a pe::image.
 * read() opens the file and hands the bytes to a reader, whose run() checks the MZ, PE and PE32+
 * marks, collects the data directories and the sections, and then calls the table readers in turn.
 * The sections must come first, because the export, import and TLS readers turn relative virtual
 * addresses into file offsets through them. The first failure puts its text in image.error and
 * ends the chain, and fields filled before it keep their values.
 */
#include "pe_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace pe {
namespace {

// Owns the bytes of the file. Offsets read from a damaged file may be passed in as they are,
// because both accessors compare them with the size first.
class file_bytes {
 public:
  explicit file_bytes(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

  // Copies raw bytes, so T must be trivially copyable and laid out as in the file. On failure out
  // keeps its old value, so callers that ignore the result rely on having preset it.
  template <typename T>
  bool get(std::uint64_t offset, T& out) const {
    // The offset is compared before the subtraction so that the subtraction cannot wrap. With 100
    // bytes, offset 98 leaves 2, and a 4-byte read is refused.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes_.data() + offset, sizeof(T));
    return true;
  }
  // A NUL-terminated string at a file offset; nullopt when it runs off the file.
  std::optional<std::string> string_at(std::uint64_t offset) const {
    if (offset >= bytes_.size()) return std::nullopt;
    const char* start = bytes_.data() + offset;
    const void* end = std::memchr(start, '\0', bytes_.size() - offset);
    if (!end) return std::nullopt;
    return std::string(start, static_cast<const char*>(end));
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<char> bytes_;
};

struct raw_section {
  char name[8];
  std::uint32_t virtual_size, virtual_address, raw_size, raw_offset;
  std::uint32_t relocations, line_numbers;
  std::uint16_t relocation_count, line_number_count;
  std::uint32_t characteristics;
};
// 8 + 6 * 4 + 2 * 2 + 4 = 40, the step of the section table walk. Padding would shift the fields
// against the file.
static_assert(sizeof(raw_section) == 40);

struct directory {
  std::uint32_t rva = 0, size = 0;
};

constexpr std::uint32_t directory_export = 0;
constexpr std::uint32_t directory_import = 1;
constexpr std::uint32_t directory_tls = 9;
constexpr std::uint32_t directory_delay_import = 13;
constexpr int max_entries = 1 << 16;  // bounds every table walk in a damaged file

// Meant for a single run(): the lists are appended to, so a second run would double them. It holds
// references only, so the bytes and the image must outlive it.
class reader {
 public:
  reader(const file_bytes& bytes, image& out) : bytes_(bytes), out_(out) {}

  bool run() {
    std::uint32_t pe_offset = 0;
    char mz[2] = {};
    if (!bytes_.get(0, mz) || std::memcmp(mz, "MZ", 2) != 0 || !bytes_.get(0x3C, pe_offset))
      return fail("not an MZ file");
    char signature[4] = {};
    // memcmp, not a string compare, because the signature includes two NUL bytes.
    if (!bytes_.get(pe_offset, signature) || std::memcmp(signature, "PE\0\0", 4) != 0) return fail("no PE signature");
    const std::uint64_t coff = pe_offset + 4;
    std::uint16_t section_count = 0, optional_size = 0, characteristics = 0;
    std::uint32_t symbol_table = 0, symbol_count = 0;
    // The results of these reads can be ignored: the last field, at +18, lies furthest in, so when
    // it can be read the earlier ones could be too. The optional header below relies on the same
    // with +108.
    bytes_.get(coff + 0, out_.machine);
    bytes_.get(coff + 2, section_count);
    bytes_.get(coff + 8, symbol_table);
    bytes_.get(coff + 12, symbol_count);
    bytes_.get(coff + 16, optional_size);
    if (!bytes_.get(coff + 18, characteristics)) return fail("truncated COFF header");
    out_.is_dll = (characteristics & 0x2000) != 0;

    const std::uint64_t optional = coff + 20;
    std::uint16_t magic = 0;
    if (!bytes_.get(optional, magic) || magic != 0x20B) return fail("not a PE32+ image");
    std::uint32_t directory_count = 0;
    bytes_.get(optional + 16, out_.entry_point);
    bytes_.get(optional + 24, out_.image_base);
    if (!bytes_.get(optional + 108, directory_count)) return fail("truncated optional header");
    // Directories the file does not list stay zero, which the table readers take as "no such
    // table".
    for (std::uint32_t i = 0; i < directory_count && i < 16; ++i) {
      bytes_.get(optional + 112 + 8 * i, directories_[i]);
    }

    // The optional header's size is taken from the file, since the number of directories in it can
    // vary.
    const std::uint64_t table = optional + optional_size;
    for (std::uint16_t i = 0; i < section_count; ++i) {
      raw_section s;
      if (!bytes_.get(table + 40ull * i, s)) return fail("truncated section table");
      raw_.push_back(s);
      out_.sections.push_back(
          {std::string(s.name, strnlen(s.name, 8)), s.virtual_address, s.virtual_size, s.characteristics});
    }
    // A missing table counts as success; only a damaged one returns false and keeps the later
    // readers from running.
    return read_exports() && read_imports() && read_delay_imports() && read_tls() &&
           read_symbols(symbol_table, symbol_count);
  }

 private:
  bool fail(const std::string& text) {
    out_.error = text;
    return false;
  }

  // File offset of a relative virtual address, or nullopt if no section's file data holds it.
  std::optional<std::uint64_t> offset_of(std::uint64_t rva) const {
    for (const raw_section& s : raw_) {
      // The range is the data stored in the file, not the size in memory. For a section at 0x1000
      // with 0x200 bytes at file offset 0x400, 0x1010 gives 0x410 and 0x1200 gives nothing. The
      // 64-bit sum cannot wrap.
      if (rva >= s.virtual_address && rva < std::uint64_t{s.virtual_address} + s.raw_size) {
        return rva - s.virtual_address + s.raw_offset;
      }
    }
    return std::nullopt;
  }
  template <typename T>
  bool get_rva(std::uint64_t rva, T& out) const {
    const auto offset = offset_of(rva);
    return offset && bytes_.get(*offset, out);
  }
  std::optional<std::string> string_rva(std::uint64_t rva) const {
    const auto offset = offset_of(rva);
    return offset ? bytes_.string_at(*offset) : std::nullopt;
  }

  bool read_exports() {
    const directory d = directories_[directory_export];
    if (d.rva == 0) return true;
    std::uint32_t name_count = 0, names = 0;
    // +20 counts the address table, +24 the names, and +32 locates the name table. The first count
    // exceeds the second when some functions are exported by ordinal only.
    if (!get_rva(d.rva + 20, out_.export_functions) || !get_rva(d.rva + 24, name_count) ||
        !get_rva(d.rva + 32, names)) {
      return fail("truncated export directory");
    }
    if (name_count > max_entries) return fail("implausible export name count");
    for (std::uint32_t i = 0; i < name_count; ++i) {
      std::uint32_t name_rva = 0;
      if (!get_rva(names + 4ull * i, name_rva)) return fail("truncated export name table");
      const auto name = string_rva(name_rva);
      if (!name) return fail("bad export name");
      out_.exports.push_back(*name);
    }
    return true;
  }

  // Reads a null-terminated table of 64-bit thunks: names (hint, then text) or ordinals.
  bool read_thunks(std::uint64_t rva, std::vector<std::string>& functions) {
    for (int i = 0; i < max_entries; ++i) {
      std::uint64_t thunk = 0;
      if (!get_rva(rva + 8ull * i, thunk)) return fail("truncated import thunks");
      if (thunk == 0) return true;
      // The top bit marks an import by ordinal, held in the low 16 bits: 0x8000000000000007
      // becomes "#7".
      if (thunk & (std::uint64_t{1} << 63)) {
        std::string ordinal(1, '#');
        ordinal += std::to_string(thunk & 0xFFFF);
        functions.push_back(std::move(ordinal));
        continue;
      }
      // The address leads to a 2-byte hint, and the + 2 steps over it to the name.
      const auto name = string_rva((thunk & 0x7FFFFFFF) + 2);
      if (!name) return fail("bad import name");
      functions.push_back(*name);
    }
    return fail("unterminated import thunks");
  }

  bool read_imports() {
    const directory d = directories_[directory_import];
    if (d.rva == 0) return true;
    for (int i = 0; i < max_entries; ++i) {
      const std::uint64_t entry = d.rva + 20ull * i;
      std::uint32_t lookup = 0, name = 0, address = 0;
      if (!get_rva(entry, lookup) || !get_rva(entry + 12, name) || !get_rva(entry + 16, address)) {
        return fail("truncated import directory");
      }
      // An all-zero descriptor ends the table, so no count is needed.
      if (lookup == 0 && name == 0 && address == 0) return true;
      const auto dll = string_rva(name);
      if (!dll) return fail("bad import library name");
      import_library library{*dll, {}};
      // An image may lack the lookup table; the address table then holds the same thunks, as the
      // loader has not yet overwritten them in the file.
      if (!read_thunks(lookup ? lookup : address, library.functions)) return false;
      out_.imports.push_back(std::move(library));
    }
    return fail("unterminated import directory");
  }

  bool read_delay_imports() {
    const directory d = directories_[directory_delay_import];
    if (d.rva == 0) return true;
    for (int i = 0; i < max_entries; ++i) {
      std::uint32_t attributes = 0, name = 0;
      if (!get_rva(d.rva + 32ull * i, attributes) || !get_rva(d.rva + 32ull * i + 4, name)) {
        return fail("truncated delay import directory");
      }
      if (name == 0) return true;
      const auto dll = string_rva(name);
      // An unreadable name still adds an entry, so the list cannot look empty when delay imports
      // exist.
      out_.delay_imports.push_back(dll ? *dll : "?");
    }
    return fail("unterminated delay import directory");
  }

  bool read_tls() {
    const directory d = directories_[directory_tls];
    if (d.rva == 0) return true;
    out_.has_tls_directory = true;
    std::uint64_t callbacks = 0;  // virtual address of a null-terminated array of addresses
    if (!get_rva(d.rva + 24, callbacks)) return fail("truncated TLS directory");
    if (callbacks == 0) return true;
    // The callback array is given by virtual address, so the image base is taken off below:
    // 0x180003000 with base 0x180000000 gives 0x3000. A smaller address would wrap in that
    // subtraction.
    if (callbacks < out_.image_base) return fail("bad TLS callback address");
    for (int i = 0; i < max_entries; ++i) {
      std::uint64_t callback = 0;
      if (!get_rva(callbacks - out_.image_base + 8ull * i, callback)) return fail("truncated TLS callbacks");
      if (callback == 0) return true;
      ++out_.tls_callbacks;
    }
    return fail("unterminated TLS callbacks");
  }

  // The COFF symbol table, which the linker keeps unless the image is stripped.
  bool read_symbols(std::uint32_t table, std::uint32_t count) {
    if (table == 0 || count == 0) return true;
    // The string table follows the 18-byte symbol records directly.
    const std::uint64_t strings = table + 18ull * count;
    if (strings > bytes_.size()) return true;  // not a table this reader understands
    out_.has_symbol_table = true;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t entry = table + 18ull * i;
      char short_name[8] = {};
      std::uint32_t value = 0;
      std::int16_t section_number = 0;
      std::uint8_t aux = 0;
      bytes_.get(entry, short_name);
      bytes_.get(entry + 8, value);
      bytes_.get(entry + 12, section_number);
      bytes_.get(entry + 17, aux);
      std::string name;
      std::uint32_t zeroes = 0, string_offset = 0;
      std::memcpy(&zeroes, short_name, 4);
      std::memcpy(&string_offset, short_name + 4, 4);
      // Names of up to eight bytes stand in the record, without a NUL when all eight are used. For
      // longer ones the first four bytes are zero and the next four are an offset into the string
      // table.
      if (zeroes == 0) {
        name = bytes_.string_at(strings + string_offset).value_or("");
      } else {
        name.assign(short_name, strnlen(short_name, 8));
      }
      // Section numbers count from 1. Zero and negative numbers mark undefined, absolute and
      // debugging symbols, which have no address in a section and are left out.
      if (section_number > 0 && static_cast<std::size_t>(section_number) <= raw_.size()) {
        out_.symbols.emplace_back(name, raw_[static_cast<std::size_t>(section_number) - 1].virtual_address + value);
      }
      // Auxiliary records fill slots of the same size and would be misread as symbols if not
      // skipped.
      i += aux;
    }
    return true;
  }

  const file_bytes& bytes_;
  image& out_;
  directory directories_[16];
  std::vector<raw_section> raw_;
};

}  // namespace

std::optional<std::uint32_t> image::symbol_address(const std::string& name) const {
  for (const auto& [symbol, address] : symbols) {
    if (symbol == name) return address;
  }
  return std::nullopt;
}

// Goes by the size in memory, unlike offset_of(), so zero-filled parts count as well. The pointer
// leads into sections and is valid only while that vector is unchanged.
const section* image::section_at(std::uint32_t rva) const {
  for (const section& s : sections) {
    if (rva >= s.virtual_address && rva < s.virtual_address + s.virtual_size) return &s;
  }
  return nullptr;
}

image read(const std::string& path) {
  image result;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    result.error = "cannot open " + path;
    return result;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const file_bytes bytes(std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
  reader(bytes, result).run();
  return result;
}

}  // namespace pe
