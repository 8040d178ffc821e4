// Writes the seed corpus of the engine's fuzz targets into tests/fuzz/corpus (the directory
// given as the argument): option texts, patterns, interval names, and the databases of the
// small test library in fuzz_member's input form. Run it again after a change of the formats:
//   ninja fuzz_corpus_seeds && tests/fuzz/fuzz_corpus_seeds <repository>/tests/fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/small_library.h"
#include "tests/support/temporary_directory.h"

namespace fs = std::filesystem;

namespace {

// Missing parent directories are created first, so the corpus directory need not exist. An
// existing seed of the same name is truncated and replaced, but nothing deletes seeds left from an
// earlier, longer list.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened reads as an empty string, with no error raised.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file name comes from the item's position, so inserting an item in the middle renumbers every
// seed after it.
void texts(const fs::path& dir, const std::vector<std::string>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) write(dir / ("seed" + std::to_string(i)), items[i]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_corpus_seeds CORPUS_DIRECTORY\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  texts(corpus / "fuzz_libname",
        {"", "FREQ=QTR", "FREQ=MONTHLY FORCE=FREQ AGGMODE=STRICT", "KEEP='GDP*,CPI*'", "DROP='A?B#,*_EU'",
         "OUTSELECT=ON", "START=20000101 END=20001231", "KEEPSOURCE='BLS' DROPGEOG1='EU'",
         "GEOG2='Nino 3' KEEPLONG='x*'", "KEEPFREQ=MONTHLY DROPFREQ=DAILY", "FREQ=WEEK FORCE=FREQ AGGMODE=RELAXED",
         "START=19050101 END=19051231 FREQ=DAILY", "KEEP=''", "KEEP='" + std::string(300, 'A') + "'"});
  // A hex escape takes in every hex digit that follows it, so a text starting with A to F or a
  // digit sits in a literal of its own: "\x01" "AXB1" keeps the separator byte apart from the A.
  texts(corpus / "fuzz_series_filter", {"GDP*\x01GDP_2000",
                                        "A?B#\x01"
                                        "AXB1",
                                        "*\x01",
                                        "#*#\x01"
                                        "12345",
                                        "*A*B*C*\x01XAYBZC",
                                        "??????????\x01"
                                        "ABCDEFGHIJ",
                                        "GDP,CPI*\x01"
                                        "CPI_EU",
                                        "*,*,*\x01Q"});
  texts(corpus / "fuzz_interval",
        {"MONTH",     "QTR",    "YEAR",        "WEEK",     "WEEK.2",   "WEEK2.3", "WEEKDAY",   "WEEKDAY17W",
         "SEMIMONTH", "TENDAY", "SEMIYEAR2.2", "YEAR4.11", "MONTH3.2", "DAY",     "DTDAY",     "DTHOUR",
         "HOUR6.3",   "MINUTE", "SECOND30",    "WEEKV",    "YEARV",    "DTMONTH", "month12.12"});

  tsdlx_test::temporary_directory library("tsdlx_corpus");
  tsdlx_test::write_small_library(library.path());
  int k = 0;
  // The iteration order is unspecified, so which member gets which seed numbers can differ between
  // runs.
  for (const auto& entry : fs::directory_iterator(library.path())) {
    if (entry.path().extension() != ".DAT") continue;
    const std::string dat = read(entry.path());
    const std::string idx = read(fs::path(entry.path()).replace_extension(".idx"));
    for (std::uint32_t options = 0; options < 4; ++options) {
      // The shift binds before the OR. An index of 0x340 bytes with options 2 gives 0x20000340;
      // bit 31 stays clear, so reseal makes both files agree. The index must stay below 2^24
      // bytes, or its size would spill out of the low 24 bits that split_input reads.
      const std::uint32_t control = static_cast<std::uint32_t>(idx.size()) | options << 28;
      std::string input(4, '\0');
      // Low byte first, as split_input reassembles it: 0x20000340 becomes 40 03 00 20.
      for (int i = 0; i < 4; ++i) input[i] = static_cast<char>(control >> (8 * i));
      write(corpus / "fuzz_member" / ("seed" + std::to_string(k++)), input + idx + dat);
    }
  }
  return 0;
}
