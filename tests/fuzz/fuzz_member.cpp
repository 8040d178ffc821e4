// libFuzzer target over a whole session of one member whose database files are fuzzed (the
// input form is in member_input.h): the library is assigned, listed, and the member opened,
// described, read, noted, pointed and rewound, then closed, deassigned and terminated.
#include <cstdint>
#include <fstream>
#include <string>

#include "tests/fuzz/member_input.h"
#include "tests/fuzz/session_support.h"
#include "tests/support/temporary_directory.h"

namespace {

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tsdlx_test::temporary_directory library("tsdlx_fuzz_member");
  if (size > (1u << 20)) return 0;
  std::uint32_t control = 0;
  std::vector<std::uint8_t> idx, dat;
  fuzz::split_input(data, size, control, idx, dat);
  fuzz::reseal(idx, dat, (control & 0x80000000u) == 0);
  write(library.path() / "X.idx", idx);
  write(library.path() / "X.DAT", dat);
  static const char* const options[] = {"", "OUTSELECT=ON", "FREQ=MONTHLY FORCE=FREQ AGGMODE=STRICT",
                                        "START=20000101 END=20011231"};
  fuzz::run_session(library.path().string(), options[(control >> 28) & 3], {"X"});
  return 0;
}
