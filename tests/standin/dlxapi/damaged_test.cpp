// Damaged, truncated and hostile database files: each gives its documented code and never
// reads outside the files (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "standin/dlxapi/format.h"
#include "tests/standin/dlxapi/test_support.h"

namespace {

using bytes = std::vector<unsigned char>;

// Writes v least significant byte first, whatever the host's byte order. Indexing is unchecked, so
// the vector must already hold four bytes from `at`.
void put32(bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
// The low half goes first, which keeps all eight bytes in the same little-endian order as put32.
void put64(bytes& b, std::size_t at, std::uint64_t v) {
  put32(b, at, static_cast<std::uint32_t>(v));
  put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
// Makes the index file's checksums right again after a change, so that the change itself is
// what the reader has to catch.
void reseal(bytes& idx) {
  // The order matters: the directory checksum stored at 40 lies within the 60 header bytes that
  // the second checksum covers, so sealing the header first would leave it stale. The index must
  // hold at least 64 bytes, or the size subtraction wraps; cases that cut the file below that do
  // not call this.
  put32(idx, 40, standin::crc32(idx.data() + 64, idx.size() - 64));
  put32(idx, 60, standin::crc32(idx.data(), 60));
}
// Covers the data file's header only. The values that follow keep their own checksum, which is
// checked when they are read and not on opening.
void reseal_data(bytes& dat) { put32(dat, 28, standin::crc32(dat.data(), 28)); }

// Where the entries of series A and B start: a 64-byte header, then 256 bytes for each entry.
constexpr std::size_t entry0 = 64, entry1 = 64 + 256;

// One row of the table. `change` edits in-memory copies of both files, and data_code is not looked
// at unless open_code is dlx_ok, so refused cases leave it 0.
struct damage {
  const char* what;
  std::function<void(bytes& idx, bytes& dat)> change;
  std::int32_t open_code;  // what DLXOpenDatabase answers
  std::int32_t data_code;  // what DLXGetData of the first series then answers (when open)
};

class damaged : public ::testing::TestWithParam<damage> {
 protected:
  void SetUp() override {
    // Three months, January to March 2000, with a gap in B for February. Cases below rely on this
    // span, on there being two series, and on A being the first entry.
    dlxtest::write_text(dir.file("d.csv"), "date,A,B\n2000-01-01,1,10\n2000-02-01,2,\n2000-03-01,3,30\n");
    dlxtest::write_text(dir.file("d.meta.csv"), "series,description,aggtype\nA,first,SUM\nB,second,AVG\n");
    ASSERT_EQ(dlxtest::build(dir.file("GOOD"), {"--modified", "5", "--data", dir.file("d.csv")}), "");
  }
  void TearDown() override { DLXCloseDatabase(); }
  dlxtest::scratch_dir dir;
};

TEST_P(damaged, gives_its_code) {
  const damage& d = GetParam();
  bytes idx = dlxtest::read_bytes(dir.file("GOOD.idx")), dat = dlxtest::read_bytes(dir.file("GOOD.DAT"));
  d.change(idx, dat);
  // The pair is written under a new name, both files even if one is unchanged, because opening
  // takes the common stem and finds the two by extension.
  dlxtest::write_bytes(dir.file("BAD.idx"), idx);
  dlxtest::write_bytes(dir.file("BAD.DAT"), dat);
  ASSERT_EQ(DLXOpenDatabase(dir.file("BAD").c_str()), d.open_code) << d.what;
  if (d.open_code != dlx_ok) return;
  DLXRECORD r = dlxtest::named("A");
  double buffer[3] = {0, 0, 0};
  // Periods are (year - 1900) * 100 + month, so 10001 to 10003 are three months and fill the
  // buffer exactly.
  EXPECT_EQ(DLXGetData(nullptr, &r, 10001, 10003, 40, buffer), d.data_code) << d.what;
}

const damage cases[] = {
    {"untouched", [](bytes&, bytes&) {}, dlx_ok, dlx_ok},
    {"empty index", [](bytes& i, bytes&) { i.clear(); }, dlx_damaged, 0},
    {"empty data", [](bytes&, bytes& d) { d.clear(); }, dlx_damaged, 0},
    {"index cut in its header", [](bytes& i, bytes&) { i.resize(40); }, dlx_damaged, 0},
    {"index cut in an entry", [](bytes& i, bytes&) { i.resize(i.size() - 3); }, dlx_damaged, 0},
    {"index with bytes appended", [](bytes& i, bytes&) { i.push_back(0); }, dlx_damaged, 0},
    {"data cut short", [](bytes&, bytes& d) { d.resize(d.size() - 8); }, dlx_damaged, 0},
    {"data cut in its header", [](bytes&, bytes& d) { d.resize(20); }, dlx_damaged, 0},
    {"bad index magic",
     [](bytes& i, bytes&) {
       // Without the reseal the header checksum would fail first and the magic check would not be
       // exercised. The same holds for the resealed cases that follow.
       i[0] = 'X';
       reseal(i);
     },
     dlx_damaged, 0},
    {"bad data magic",
     [](bytes&, bytes& d) {
       d[1] = 'X';
       reseal_data(d);
     },
     dlx_damaged, 0},
    {"index header checksum", [](bytes& i, bytes&) { i[44] ^= 1; }, dlx_damaged, 0},
    {"data header checksum", [](bytes&, bytes& d) { d[24] ^= 1; }, dlx_damaged, 0},
    {"directory checksum", [](bytes& i, bytes&) { i[entry0 + 100] ^= 1; }, dlx_damaged, 0},
    {"value checksum", [](bytes&, bytes& d) { d[32] ^= 1; }, dlx_ok, dlx_damaged},
    {"unknown major version",
     [](bytes& i, bytes&) {
       i[8] = 2;
       reseal(i);
     },
     dlx_damaged, 0},
    {"newer minor version",
     [](bytes& i, bytes&) {
       // Unlike the major version at offset 8, a higher minor version must still open and deliver
       // values.
       i[10] = 7;
       reseal(i);
     },
     dlx_ok, dlx_ok},
    {"files of different databases",
     [](bytes&, bytes& d) {
       // Both files stay valid on their own; just the comparison of one with the other can reveal
       // the mismatch.
       d[16] ^= 1;
       reseal_data(d);
     },
     dlx_damaged, 0},
    {"huge series count",
     [](bytes& i, bytes&) {
       // A reader multiplying this by the entry size of 256 in 32 bits would get 0xFFFFFF00, so
       // the size test needs wider arithmetic.
       put32(i, 20, 0xFFFFFFFFu);
       reseal(i);
     },
     dlx_damaged, 0},
    {"count beyond the entries",
     [](bytes& i, bytes&) {
       // Three entries need 64 + 3 * 256 = 832 bytes, but the file has 576.
       put32(i, 20, 3);
       reseal(i);
     },
     dlx_damaged, 0},
    {"entry size too small",
     [](bytes& i, bytes&) {
       put32(i, 16, 16);
       reseal(i);
     },
     dlx_damaged, 0},
    {"header size huge",
     [](bytes& i, bytes&) {
       put32(i, 12, 0x7FFFFFFF);
       reseal(i);
     },
     dlx_damaged, 0},
    {"data size not the file's",
     [](bytes& i, bytes&) {
       put64(i, 24, 1u << 30);
       reseal(i);
     },
     dlx_damaged, 0},
    {"values past the end",
     [](bytes& i, bytes&) {
       put64(i, entry0 + 240, 1u << 20);
       reseal(i);
     },
     dlx_damaged, 0},
    {"offset that wraps",
     [](bytes& i, bytes&) {
       // The offset is 2^64 - 8. Adding 24, the size of three doubles, wraps to 16, which a plain
       // end-of-file comparison would accept.
       put64(i, entry0 + 240, ~0ull - 7);
       reseal(i);
     },
     dlx_damaged, 0},
    {"values inside the header",
     [](bytes& i, bytes&) {
       put64(i, entry0 + 240, 0);
       reseal(i);
     },
     dlx_damaged, 0},
    {"count not the span",
     [](bytes& i, bytes&) {
       // January to March is three periods, so a count of 4 contradicts the entry's own first and
       // last.
       put32(i, entry0 + 24, 4);
       reseal(i);
     },
     dlx_damaged, 0},
    {"huge value count",
     [](bytes& i, bytes&) {
       // 2^30 values of 8 bytes make 2^33, which is 0 in 32-bit arithmetic.
       put32(i, entry0 + 24, 0x40000000u);
       reseal(i);
     },
     dlx_damaged, 0},
    {"zero values",
     [](bytes& i, bytes&) {
       put32(i, entry0 + 24, 0);
       reseal(i);
     },
     dlx_damaged, 0},
    {"unknown frequency",
     [](bytes& i, bytes&) {
       put32(i, entry0 + 12, 20);
       reseal(i);
     },
     dlx_damaged, 0},
    {"invalid first period",
     [](bytes& i, bytes&) {
       // Month 13 of 2000: the number has the right shape but names no period.
       put32(i, entry0 + 16, 10013);
       reseal(i);
     },
     dlx_damaged, 0},
    {"last before first",
     [](bytes& i, bytes&) {
       // December 1999, one month before the first period 10001.
       put32(i, entry0 + 20, 9912);
       reseal(i);
     },
     dlx_damaged, 0},
    {"name without terminator",
     [](bytes& i, bytes&) {
       std::memset(&i[entry0], 'N', 12);
       reseal(i);
     },
     dlx_damaged, 0},
    {"empty name",
     [](bytes& i, bytes&) {
       std::memset(&i[entry0], 0, 12);
       reseal(i);
     },
     dlx_damaged, 0},
    {"text after the NUL",
     [](bytes& i, bytes&) {
       // The last byte of the 82-byte description field, well after the NUL that ends the short
       // text.
       i[entry0 + 74 + 81] = 'x';
       reseal(i);
     },
     dlx_damaged, 0},
    {"description filling its field",
     [](bytes& i, bytes&) {
       // A description may use its whole field with no NUL, whereas a name may not, so a reader
       // must bound the copy by the field's length.
       std::memset(&i[entry0 + 74], 'x', 82);
       reseal(i);
     },
     dlx_ok, dlx_ok},
    {"control character in a text",
     [](bytes& i, bytes&) {
       i[entry0 + 74] = '\n';
       reseal(i);
     },
     dlx_damaged, 0},
    {"duplicate names",
     [](bytes& i, bytes&) {
       std::memcpy(&i[entry1], &i[entry0], 12);
       reseal(i);
     },
     dlx_damaged, 0},
    {"unknown aggregation type",
     [](bytes& i, bytes&) {
       put32(i, entry0 + 32, 9);
       reseal(i);
     },
     dlx_damaged, 0},
};

INSTANTIATE_TEST_SUITE_P(Files, damaged, ::testing::ValuesIn(cases), [](const auto& info) {
  std::string name = info.param.what;
  // Test names may hold just letters, digits and underscores and must be unique, so two
  // descriptions must differ in more than punctuation: "data size not the file's" becomes
  // data_size_not_the_file_s.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

TEST(damaged_pair, one_file_missing_is_not_found) {
  dlxtest::scratch_dir dir;
  dlxtest::write_text(dir.file("d.csv"), "date,A\n2000-01-01,1\n");
  dlxtest::write_text(dir.file("d.meta.csv"), "series\nA\n");
  ASSERT_EQ(dlxtest::build(dir.file("X"), {"--data", dir.file("d.csv")}), "");
  // The index is left intact, so a missing half of the pair must answer dlx_not_found and not
  // dlx_damaged.
  std::filesystem::remove(dir.file("X.DAT"));
  EXPECT_EQ(DLXOpenDatabase(dir.file("X").c_str()), dlx_not_found);
}

// A directory file far larger than its header says (here a sparse file of 3 GB behind a valid
// header of two entries) is refused from its header and its size alone: the reader must not
// read, or make room for, the gigabytes first. Where the system reports the peak memory of
// the process, that peak shows whether they were read.
TEST(damaged_pair, huge_index_behind_a_small_header_is_refused_unread) {
  dlxtest::scratch_dir dir;
  dlxtest::write_text(dir.file("d.csv"), "date,A,B\n2000-01-01,1,2\n");
  dlxtest::write_text(dir.file("d.meta.csv"), "series\nA\nB\n");
  ASSERT_EQ(dlxtest::build(dir.file("X"), {"--data", dir.file("d.csv")}), "");
  std::error_code ec;
  // Growing the file appends zeros and leaves the header and both entries as built. The error_code
  // form lets a file system that refuses the size skip the test instead of throwing.
  std::filesystem::resize_file(dir.file("X.idx"), 3ull << 30, ec);
  if (ec) GTEST_SKIP() << "no sparse file of 3 GB here: " << ec.message();
#if defined(__linux__)
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
#endif
  EXPECT_EQ(DLXOpenDatabase(dir.file("X").c_str()), dlx_damaged);
#if defined(__linux__)
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is a high-water mark in kilobytes on Linux, so the limit is 256 MB of growth, far
  // below the 3 GB file.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "kilobytes more at the peak";
#endif
  // The same file with the size its header promises opens.
  std::filesystem::resize_file(dir.file("X.idx"), 64 + 2 * 256);
  // Cutting back to 576 bytes removes just the added zeros, so success here shows that the size
  // alone caused the refusal.
  EXPECT_EQ(DLXOpenDatabase(dir.file("X").c_str()), dlx_ok);
  DLXCloseDatabase();
}

}  // namespace

// The two checksums of the format: CRC-32 for headers and directory, CRC-32C for values, each
// of whose hardware and table forms must agree at every length and alignment, and CRC-32 also
// when it continues from an earlier part.
TEST(checksums, known_values_and_hardware_agree_with_the_table) {
  const char check[] = "123456789";
  EXPECT_EQ(standin::crc32(check, 9), 0xCBF43926u);
  EXPECT_EQ(standin::crc32c(check, 9), 0xE3069283u);
  EXPECT_EQ(standin::crc32c(check, 9, false), 0xE3069283u);
  // The flag that selects the table form is the fourth argument of crc32, after the value to
  // continue from, but the third of crc32c.
  EXPECT_EQ(standin::crc32(check, 9, 0, false), 0xCBF43926u);
  EXPECT_EQ(standin::crc32c(check, 0), 0u);
  // Large enough for the furthest read below: start 3, plus 1, plus 4096 bytes ends at 4100.
  std::vector<unsigned char> data(4101);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
  for (std::size_t start : {0, 1, 3}) {
    // Lengths sit on and beside multiples of 8, 16, 64 and 128, where code working in blocks hands
    // over to its tail handling.
    for (std::size_t n : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 191, 4096}) {
      EXPECT_EQ(standin::crc32c(data.data() + start, n), standin::crc32c(data.data() + start, n, false))
          << "start " << start << " length " << n;
      EXPECT_EQ(standin::crc32(data.data() + start, n), standin::crc32(data.data() + start, n, 0, false))
          << "start " << start << " length " << n;
      // The head covers 1, 2 or 4 bytes and comes from the table form, so the continuation below
      // also shows that one form can carry on from the other's result.
      const std::uint32_t head = standin::crc32(data.data(), start + 1, 0, false);
      EXPECT_EQ(standin::crc32(data.data() + start + 1, n, head),
                standin::crc32(data.data(), start + 1 + n, 0, false))
          << "continued after " << start + 1 << ", length " << n;
    }
  }
}
