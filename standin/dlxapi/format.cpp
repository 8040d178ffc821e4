// Reading and writing the DLX database files. The reader trusts nothing in the files: every
// count and offset is checked against the real sizes before it is used.
#include "standin/dlxapi/format.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "dlx/dlxapi.h"

namespace standin {
namespace {

// Table-driven CRCs, slice-by-8, for a reflected polynomial with initial and final XOR
// 0xFFFFFFFF: CRC-32 (0xEDB88320) for the headers and the directory, CRC-32C (0x82F63B78) for
// the values, which processors can compute in hardware.
template <std::uint32_t Polynomial>
struct crc_tables {
  // t[s][b] is what byte b adds to the register once s more bytes have followed it, which lets
  // crc_slice8 combine eight bytes in one step.
  std::uint32_t t[8][256];
  constexpr crc_tables() : t{} {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // One step per bit, lowest bit first as the reflected form needs. For i = 0x80 seven shifts
      // leave 1 and the eighth gives the polynomial itself, so t[0][0x80] is Polynomial.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? Polynomial ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    // A separate loop, because t[0] is looked up here at any byte value and so has to be complete
    // first.
    for (std::uint32_t i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};
constexpr crc_tables<0xEDB88320u> crc32_tables;
constexpr crc_tables<0x82F63B78u> crc32c_tables;

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters: 78
// 56 34 12 reads as 0x12345678. The casts come before the shifts so that the top byte is not
// shifted into the sign of an int.
std::uint32_t get_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::int32_t get_i32(const std::uint8_t* p) { return static_cast<std::int32_t>(get_u32(p)); }
std::uint64_t get_u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(get_u32(p)) | static_cast<std::uint64_t>(get_u32(p + 4)) << 32;
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u64(std::uint8_t* p, std::uint64_t v) {
  put_u32(p, static_cast<std::uint32_t>(v));
  put_u32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Layout of a directory entry.
namespace at {
// Byte offsets within an entry. get_text and put_text take a field's length from its array in
// series_entry, not from here, so an offset and the array's size have to be changed together.
constexpr std::size_t name = 0, frequency = 12, first = 16, last = 20, count = 24, modified = 28, aggregation = 32,
                      attribute = 36, stamp = 40, group = 48, source = 52, geography1 = 58, geography2 = 66,
                      description = 74, short_source = 156, long_source = 166, reserved = 236, offset = 240,
                      values_crc = 248, reserved2 = 252;
}  // namespace at
static_assert(at::long_source + 70 == at::reserved);
static_assert(at::values_crc + 4 == at::reserved2, "the entry ends with four reserved bytes");

template <std::size_t N>
void get_text(const std::uint8_t* p, std::array<char, N>& out) {
  // All N bytes are copied, padding included. A field that fills its array has no closing NUL, so
  // its text must be read through field_text and not as a C string.
  std::memcpy(out.data(), p, N);
}
template <std::size_t N>
void put_text(std::uint8_t* p, const std::array<char, N>& in) {
  std::memcpy(p, in.data(), N);
}

// A text field: bytes of 0x20 or above (0x7F excluded), then only NULs.
template <std::size_t N>
bool text_ok(const std::array<char, N>& field, bool allow_empty) {
  std::size_t i = 0;
  while (i < N && field[i] != '\0') {
    // Where char is signed, a byte of 0x80 or above would be negative and fail the test for
    // control characters; the cast lets it through.
    const auto c = static_cast<unsigned char>(field[i]);
    if (c < 0x20 || c == 0x7F) return false;
    ++i;
  }
  if (i == 0 && !allow_empty) return false;
  // Bytes hidden behind the first NUL are refused: "AB", NUL, "C" fails. Fields with equal texts
  // therefore have equal bytes.
  for (; i < N; ++i)
    if (field[i] != '\0') return false;
  return true;
}

// A series name: 1 to 10 characters of letters, digits and '_' (the first no digit), NUL-padded.
bool name_ok(const std::array<char, 12>& name) {
  // Refusing an empty name here is what makes text[0] valid at the end.
  if (!text_ok(name, false)) return false;
  const std::string_view text = field_text(name);
  // The field holds 12 bytes, so a text of 11 or 12 characters passes text_ok and has to be
  // stopped here.
  if (text.size() > dlx_name_length) return false;
  for (char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return !(text[0] >= '0' && text[0] <= '9');
}

}  // namespace

namespace {

template <std::uint32_t Polynomial>
std::uint32_t crc_slice8(const crc_tables<Polynomial>& tables, const void* data, std::size_t size, std::uint32_t crc) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // crc is the finished checksum of the bytes before these, 0 at the start. Inverting it brings
  // the register back, so a long input can be summed in pieces.
  crc = ~crc;
  while (size >= 8) {
    // The register covers only the first four bytes. The first byte has seven more behind it in
    // this step and so uses t[7], the eighth has none and uses t[0].
    const std::uint32_t a = get_u32(p) ^ crc;
    const std::uint32_t b = get_u32(p + 4);
    crc = tables.t[7][a & 0xFF] ^ tables.t[6][(a >> 8) & 0xFF] ^ tables.t[5][(a >> 16) & 0xFF] ^ tables.t[4][a >> 24] ^
          tables.t[3][b & 0xFF] ^ tables.t[2][(b >> 8) & 0xFF] ^ tables.t[1][(b >> 16) & 0xFF] ^ tables.t[0][b >> 24];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) crc = tables.t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// CRC-32C with the processor's CRC32 instruction, eight bytes at a time.
__attribute__((target("sse4.2"))) std::uint32_t crc32c_hardware(const void* data, std::size_t size) {
  // Call this only after crc32c_in_hardware has answered true, as the instruction does not exist
  // on every x86-64 processor. The result equals that of crc_slice8 with crc32c_tables and a start
  // of 0.
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint64_t crc = 0xFFFFFFFFu;
  while (size >= 8) {
    std::uint64_t word;
    // memcpy allows any alignment, and the little-endian word feeds the bytes to the instruction
    // in file order.
    std::memcpy(&word, p, 8);
    crc = __builtin_ia32_crc32di(crc, word);
    p += 8;
    size -= 8;
  }
  // The eight-byte form leaves the upper half of its result zero, so nothing is lost in narrowing
  // for the last 0 to 7 bytes.
  auto low = static_cast<std::uint32_t>(crc);
  while (size-- > 0) low = __builtin_ia32_crc32qi(low, *p++);
  return ~low;
}
bool crc32c_in_hardware() {
  // The processor is asked once; initialisation of a local static is thread-safe.
  static const bool available = __builtin_cpu_supports("sse4.2");
  return available;
}

// CRC-32 (reflected 0xEDB88320) by carry-less multiplication: four 128-bit lanes folded 64
// bytes at a time, folded into one lane, then reduced to 32 bits (Barrett). Takes and answers
// the register as the table form keeps it (inverted); size is a multiple of 16, at least 64.
// The constants are x^(n) mod P for the fold distances, and P with its Barrett quotient.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc32_fold(const std::uint8_t* p, std::size_t size,
                                                                   std::uint32_t crc) {
  // An unaligned load, so p may be any address. It needs only SSE2, which x86-64 always has, while
  // fold uses the carry-less multiply and carries the target attribute itself.
  const auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const auto fold = [](__m128i x, __m128i k, __m128i next) __attribute__((target("pclmul,sse4.1"))) {
    // Each 64-bit half of x is multiplied by the matching half of k, which moves it forward by the
    // fold distance, and both products are added into the data found there.
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
  };
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);

  // The register goes into the first four bytes of the data, as crc_slice8 does with its first
  // word.
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(p + 16);
  __m128i x3 = load(p + 32);
  __m128i x4 = load(p + 48);
  p += 64;
  size -= 64;
  // Each lane jumps over the other three to its own next block, so the four folds do not depend on
  // one another. An input of exactly 64 bytes skips this loop.
  while (size >= 64) {
    x1 = fold(x1, k1k2, load(p));
    x2 = fold(x2, k1k2, load(p + 16));
    x3 = fold(x3, k1k2, load(p + 32));
    x4 = fold(x4, k1k2, load(p + 48));
    p += 64;
    size -= 64;
  }
  // The lanes stand 16 bytes apart, so the earliest is folded onto the next one in input order,
  // with the constants for that shorter distance.
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  // At most three blocks are left here. Bytes beyond a multiple of 16 would be dropped silently,
  // which is why crc32 passes a rounded size.
  while (size >= 16) {
    x1 = fold(x1, k3k4, load(p));
    p += 16;
    size -= 16;
  }
  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  // The low half of x1 is multiplied by the high half of k3k4 and added to the high half of x1,
  // moved down.
  __m128i x = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), _mm_srli_si128(x1, 8));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5k0, 0x00), _mm_srli_si128(x, 4));
  // Barrett reduction to 32 bits.
  __m128i y = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
  // The first product estimates the quotient, this one multiplies it by the polynomial. Adding
  // that to x cancels the low 32 bits and leaves the remainder in the second 32-bit lane, which is
  // the one extracted.
  y = _mm_clmulepi64_si128(_mm_and_si128(y, low32), poly, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, y), 1));
}
bool crc32_in_hardware() {
  static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return available;
}
#else
// These stand in where the instructions are not available. The two tests answer false, so crc32
// and crc32c go to the tables and do not reach the dummy results.
std::uint32_t crc32c_hardware(const void*, std::size_t) { return 0; }
bool crc32c_in_hardware() { return false; }
std::uint32_t crc32_fold(const std::uint8_t*, std::size_t, std::uint32_t crc) { return crc; }
bool crc32_in_hardware() { return false; }
#endif

}  // namespace

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc, bool allow_hardware) {
  // The folding starts by loading four 16-byte lanes, so shorter inputs take the tables.
  if (!allow_hardware || size < 64 || !crc32_in_hardware()) return crc_slice8(crc32_tables, data, size, crc);
  const auto* p = static_cast<const std::uint8_t*>(data);
  // For 100 bytes, 96 are folded (64 to fill the lanes, then two single blocks) and the tables
  // take the last 4.
  const std::size_t folded = size & ~std::size_t{15};
  // crc32_fold works on the inverted register while crc_slice8 takes a finished checksum, hence
  // one inversion on the way in and one on the way out.
  const std::uint32_t inner = crc32_fold(p, folded, ~crc);
  return crc_slice8(crc32_tables, p + folded, size - folded, ~inner);
}

std::uint32_t crc32c(const void* data, std::size_t size, bool allow_hardware) {
  if (allow_hardware && crc32c_in_hardware()) return crc32c_hardware(data, size);
  return crc_slice8(crc32c_tables, data, size, 0);
}

std::string_view field_text(std::span<const char> field) {
  // The bound matters because a full field has no NUL. The view points into the field itself, so
  // it is valid only as long as the field is.
  std::size_t n = 0;
  while (n < field.size() && field[n] != '\0') ++n;
  return {field.data(), n};
}

namespace {

// FNV-1a of a name (at most a dozen bytes): cheap, and spreads names that differ in one digit.
std::uint32_t name_hash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  // The cast keeps bytes of 0x80 and above from being sign-extended; the product wraps modulo
  // 2^32.
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

void name_index::reset(std::size_t count) {
  // A power of two lets a mask replace the remainder, and at least twice count keeps the table no
  // more than half full. A probe thus always meets an empty slot, which is what ends the loops in
  // insert and find. For 100 names the size is 256.
  std::size_t size = 16;
  while (size < 2 * count) size *= 2;
  slots.assign(size, 0);
}

bool name_index::insert(std::string_view name, std::uint32_t index, const std::vector<series_entry>& entries) {
  // Held in 64 bits so that it can be shifted into the upper half of a slot without loss. reset
  // must have run before, since an empty table has no usable mask.
  const std::uint64_t hash = name_hash(name);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    const std::uint64_t slot = slots[at];
    if (slot == 0) {
      // Upper half the hash, lower half the index plus one. Entry 0 is stored as 1, so a used slot
      // is never 0, the mark of an empty one.
      slots[at] = hash << 32 | (static_cast<std::uint64_t>(index) + 1);
      return true;
    }
    // Comparing the stored hash first avoids touching the entry for most other names in the probe
    // path. The name of each indexed entry must already be in entries. A duplicate leaves the
    // table as it was.
    if (slot >> 32 == hash && field_text(entries[static_cast<std::uint32_t>(slot) - 1].name) == name) return false;
  }
}

std::int64_t name_index::find(std::string_view name, const std::vector<series_entry>& entries) const {
  // A table that was never reset has size 0, and the mask would wrap to all ones and index outside
  // it.
  if (slots.empty()) return -1;
  const std::uint64_t hash = name_hash(name);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    const std::uint64_t slot = slots[at];
    // Names are not removed one by one, so an empty slot on the probe path proves that the name is
    // absent.
    if (slot == 0) return -1;
    const std::uint32_t index = static_cast<std::uint32_t>(slot) - 1;
    if (slot >> 32 == hash && field_text(entries[index].name) == name) return index;
  }
}

std::uint64_t index_size_promised(std::span<const std::uint8_t> index_header) {
  // 0 stands for a refused header. It cannot be mistaken for a size, because an accepted one is at
  // least index_header_size.
  if (index_header.size() < index_header_size) return 0;
  const std::uint8_t* h = index_header.data();
  if (!std::equal(index_magic.begin(), index_magic.end(), h)) return 0;
  // The checksum in bytes 60 to 63 covers the 60 bytes before it, and is tested before any of the
  // counts is used.
  if (crc32(h, 60) != get_u32(h + 60)) return 0;
  if (get_u16(h + 8) != format_major) return 0;
  const std::uint32_t header_size = get_u32(h + 12);
  const std::uint32_t stride = get_u32(h + 16);
  const std::uint32_t count = get_u32(h + 20);
  // A longer header or entry than this code knows is accepted: parse_directory steps by the stored
  // sizes and ignores the extra bytes.
  if (header_size < index_header_size || stride < entry_size || count > max_series) return 0;
  // The product is taken in 64 bits, since stride and count together can exceed 32.
  return header_size + static_cast<std::uint64_t>(stride) * count;
}

read_result parse_directory(std::span<const std::uint8_t> index_file, std::span<const std::uint8_t> data_header,
                            std::uint64_t data_file_size, directory& out) {
  // The blocks `out` holds already are kept for the new entries and names: a reader that opens
  // one database after another hands the last one's in, and its pages are in place.
  std::vector<series_entry> entries_block = std::move(out.entries);
  std::vector<std::uint64_t> names_block = std::move(out.names.slots);
  // clear drops the old entries but keeps their capacity. Both blocks are moved out before the
  // reset below, which would otherwise free them.
  entries_block.clear();
  out = directory{};
  out.entries = std::move(entries_block);
  out.names.slots = std::move(names_block);
  // Index header.
  const std::uint64_t expected = index_size_promised(index_file);
  // With the size matching exactly, the subspan below and each entry at i * stride lie inside the
  // file.
  if (expected == 0 || expected != index_file.size()) return read_result::damaged;
  const std::uint8_t* h = index_file.data();
  const std::uint32_t header_size = get_u32(h + 12);
  const std::uint32_t stride = get_u32(h + 16);
  const std::uint32_t count = get_u32(h + 20);
  const std::uint64_t data_size = get_u64(h + 24);
  const std::span<const std::uint8_t> entries = index_file.subspan(header_size);
  // Covers everything after the header, including any part of a stride beyond the fields read
  // here.
  if (crc32(entries.data(), entries.size()) != get_u32(h + 40)) return read_result::damaged;
  std::copy(h + 32, h + 40, out.database_id.begin());
  out.created = get_i32(h + 44);
  out.data_size = data_size;

  // Data header: same id, its own checksum, and the size the directory expects.
  if (data_file_size != data_size || data_header.size() < data_header_size) return read_result::damaged;
  // data_header may be shorter than a full header when the file is; the size test above has to
  // come before these reads.
  const std::uint8_t* d = data_header.data();
  if (!std::equal(data_magic.begin(), data_magic.end(), d)) return read_result::damaged;
  if (crc32(d, 28) != get_u32(d + 28)) return read_result::damaged;
  if (get_u16(d + 8) != format_major) return read_result::damaged;
  const std::uint32_t data_first = get_u32(d + 12);
  if (data_first < data_header_size || data_first > data_size) return read_result::damaged;
  // An index file paired with the data file of another database is refused even when the sizes
  // agree.
  if (!std::equal(out.database_id.begin(), out.database_id.end(), d + 16)) return read_result::damaged;

  // Entries.
  out.entries.resize(count);
  // entries already has its final size, and the index is filled as the loop goes, so each name is
  // compared only with names read before it.
  out.names.reset(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = entries.data() + static_cast<std::size_t>(i) * stride;
    series_entry& s = out.entries[i];
    get_text(e + at::name, s.name);
    s.frequency = get_i32(e + at::frequency);
    s.first_period = get_i32(e + at::first);
    s.last_period = get_i32(e + at::last);
    s.count = get_u32(e + at::count);
    s.modified = get_i32(e + at::modified);
    s.aggregation = get_i32(e + at::aggregation);
    s.attribute = get_i32(e + at::attribute);
    get_text(e + at::stamp, s.stamp);
    get_text(e + at::group, s.group);
    get_text(e + at::source, s.source);
    get_text(e + at::geography1, s.geography1);
    get_text(e + at::geography2, s.geography2);
    get_text(e + at::description, s.description);
    get_text(e + at::short_source, s.short_source);
    get_text(e + at::long_source, s.long_source);
    s.offset = get_u64(e + at::offset);
    s.values_crc = get_u32(e + at::values_crc);

    if (!name_ok(s.name)) return read_result::damaged;
    if (!text_ok(s.group, true) || !text_ok(s.source, true) || !text_ok(s.geography1, true) ||
        !text_ok(s.geography2, true) || !text_ok(s.description, true) || !text_ok(s.short_source, true) ||
        !text_ok(s.long_source, true))
      return read_result::damaged;
    // A range test, so it relies on the aggregation codes being consecutive from average to first.
    if (s.aggregation < dlx_aggregate_average || s.aggregation > dlx_aggregate_first) return read_result::damaged;
    // This fills s.calendar, which the period checks below use. period_valid must in turn pass
    // before period_index and period_day, which expect valid period numbers.
    if (!frequency_lookup(s.frequency, s.calendar)) return read_result::damaged;
    if (!period_valid(s.first_period, s.calendar) || !period_valid(s.last_period, s.calendar))
      return read_result::damaged;
    s.first_index = period_index(s.first_period, s.calendar);
    s.first_day = period_day(s.first_period, s.calendar);
    // Daily periods are weekdays; the count must match the periods, and the last period must
    // be exactly the count-th (a weekly series names the same weekday throughout).
    if (s.calendar.kind == calendar_kind::daily &&
        (is_weekend(s.first_day) || is_weekend(period_day(s.last_period, s.calendar))))
      return read_result::damaged;
    // Both ends count: January to December of one year differ by 11 and span 12.
    const std::int64_t span = period_index(s.last_period, s.calendar) - s.first_index + 1;
    // The test for 0 is needed on its own: a last period just before the first gives a span of 0,
    // which would agree with a count of 0. Other reversed ranges give a negative span and fail the
    // comparison.
    if (s.count == 0 || span != static_cast<std::int64_t>(s.count)) return read_result::damaged;
    if (s.calendar.kind == calendar_kind::weekly &&
        period_day(s.last_period, s.calendar) != s.first_day + 7 * (static_cast<std::int64_t>(s.count) - 1))
      return read_result::damaged;
    // Values lie inside the data area, after its header.
    const std::uint64_t bytes = static_cast<std::uint64_t>(s.count) * 8;
    // The order avoids wrap-around: once offset is known not to exceed data_size the subtraction
    // cannot go below zero, whereas offset + bytes could overflow with a hostile offset.
    if (s.offset < data_first || s.offset > data_size || bytes > data_size - s.offset) return read_result::damaged;
    // A second series of the same name makes the whole directory damaged. Whenever damaged is
    // answered, out may be partly filled and should be dropped, as database::open does.
    if (!out.names.insert(field_text(s.name), i, out.entries)) return read_result::damaged;
  }
  return read_result::ok;
}

read_result decode_values(const series_entry& entry, std::span<const std::uint8_t> bytes, double* values) {
  // Checked before the copy, because values is expected to have room for entry.count numbers and
  // no more.
  if (bytes.size() != static_cast<std::size_t>(entry.count) * 8) return read_result::damaged;
  if (crc32c(bytes.data(), bytes.size()) != entry.values_crc) return read_result::damaged;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(values, bytes.data(), bytes.size());
  } else {
    // On other hosts each value is assembled from its little-endian bytes and its bit pattern
    // taken over unchanged.
    for (std::size_t i = 0; i < entry.count; ++i) values[i] = std::bit_cast<double>(get_u64(bytes.data() + 8 * i));
  }
  return read_result::ok;
}

void encode_database(std::vector<series_entry>& entries, const std::vector<std::vector<double>>& values,
                     std::int32_t created, std::vector<std::uint8_t>& index_file,
                     std::vector<std::uint8_t>& data_file) {
  // Values, each series after the last, after the data header.
  data_file.assign(data_header_size, 0);
  // The values go first because the directory entries need the offset, count and checksum set
  // here; these are written back into the caller's entries. values must have a list for each
  // entry. Periods and texts are taken as given, and parse_directory refuses the result if they do
  // not fit the count or the field rules.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    series_entry& s = entries[i];
    s.offset = data_file.size();
    s.count = static_cast<std::uint32_t>(values[i].size());
    // Kept as an offset rather than a pointer, since the resize may move the buffer. A series of 3
    // values puts the next one 24 bytes further on.
    const std::size_t at_values = data_file.size();
    data_file.resize(at_values + values[i].size() * 8);
    for (std::size_t k = 0; k < values[i].size(); ++k)
      put_u64(data_file.data() + at_values + 8 * k, std::bit_cast<std::uint64_t>(values[i][k]));
    s.values_crc = crc32c(data_file.data() + at_values, values[i].size() * 8);
  }
  // Directory entries.
  index_file.assign(index_header_size + entries.size() * entry_size, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The buffer was zero-filled, so the reserved fields, which are not written here, stay zero.
    const series_entry& s = entries[i];
    std::uint8_t* e = index_file.data() + index_header_size + i * entry_size;
    put_text(e + at::name, s.name);
    put_u32(e + at::frequency, static_cast<std::uint32_t>(s.frequency));
    put_u32(e + at::first, static_cast<std::uint32_t>(s.first_period));
    put_u32(e + at::last, static_cast<std::uint32_t>(s.last_period));
    put_u32(e + at::count, s.count);
    put_u32(e + at::modified, static_cast<std::uint32_t>(s.modified));
    put_u32(e + at::aggregation, static_cast<std::uint32_t>(s.aggregation));
    put_u32(e + at::attribute, static_cast<std::uint32_t>(s.attribute));
    put_text(e + at::stamp, s.stamp);
    put_text(e + at::group, s.group);
    put_text(e + at::source, s.source);
    put_text(e + at::geography1, s.geography1);
    put_text(e + at::geography2, s.geography2);
    put_text(e + at::description, s.description);
    put_text(e + at::short_source, s.short_source);
    put_text(e + at::long_source, s.long_source);
    put_u64(e + at::offset, s.offset);
    put_u32(e + at::values_crc, s.values_crc);
  }
  // The database id ties the two files together: a checksum pair over both contents.
  const std::uint32_t dir_crc = crc32(index_file.data() + index_header_size, index_file.size() - index_header_size);
  const std::uint32_t dat_crc = crc32(data_file.data() + data_header_size, data_file.size() - data_header_size);
  std::array<std::uint8_t, 8> id{};
  put_u32(id.data(), dir_crc);
  // Mixing in created gives different ids to databases with the same contents but different
  // creation values.
  put_u32(id.data() + 4, dat_crc ^ static_cast<std::uint32_t>(created));

  std::uint8_t* h = index_file.data();
  std::copy(index_magic.begin(), index_magic.end(), h);
  put_u16(h + 8, format_major);
  put_u16(h + 10, format_minor);
  put_u32(h + 12, index_header_size);
  put_u32(h + 16, entry_size);
  put_u32(h + 20, static_cast<std::uint32_t>(entries.size()));
  put_u64(h + 24, data_file.size());
  std::copy(id.begin(), id.end(), h + 32);
  // Taken over the entries alone, so filling in the header afterwards does not change it.
  put_u32(h + 40, dir_crc);
  put_u32(h + 44, static_cast<std::uint32_t>(created));
  // Must be the last write to the header: it covers bytes 0 to 59, including the unused ones left
  // at zero.
  put_u32(h + 60, crc32(h, 60));

  std::uint8_t* d = data_file.data();
  std::copy(data_magic.begin(), data_magic.end(), d);
  put_u16(d + 8, format_major);
  put_u16(d + 10, format_minor);
  put_u32(d + 12, data_header_size);
  std::copy(id.begin(), id.end(), d + 16);
  // The same rule for the data header, whose checksum covers its first 28 bytes, the id among
  // them.
  put_u32(d + 28, crc32(d, 28));
}

}  // namespace standin
