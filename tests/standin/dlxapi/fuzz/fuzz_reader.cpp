// libFuzzer target over the DLX API stand-in's reader: the input is a database pair held in
// memory (a 4-byte little-endian length, that many bytes of NAME.idx, the rest NAME.DAT).
// Every series found is read at its own and at other frequencies in both aggregation modes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dlx/dlxapi.h"
#include "standin/dlxapi/calendar.h"
#include "standin/dlxapi/database.h"
#include "standin/dlxapi/dlxapi_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t split = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                        static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  split = static_cast<std::uint32_t>(split % (size - 3));
  // Copies of exact size, so that any read past either file is caught.
  std::vector<std::uint8_t> index(data + 4, data + 4 + split), values(data + 4 + split, data + size);
  std::unique_ptr<standin::database> db;
  if (standin::database::open_memory(index, values, db) != dlx_ok) return 0;
  standin::install_database(std::move(db));

  static std::vector<double> buffer(dlx_max_values);
  DLXRECORD r{};
  std::memset(r.VarName, ' ', dlx_name_length);
  int walked = 0;
  while (DLXGetNextVar(nullptr, &r, &r) == dlx_ok && walked++ < 64) {
    for (std::int32_t target : {r.Frequency, 10, 30, 40, 50, 53, 56, 60}) {
      standin::frequency_info f{}, own{};
      if (!standin::frequency_lookup(target, f) || !standin::frequency_lookup(r.Frequency, own)) continue;
      const std::int32_t first = standin::period_of_day(standin::period_day(r.FirstPeriod, own) - 40, f);
      if (first < 0) continue;
      const std::int32_t last = GetDate(first, 400, target);
      if (last < 0) continue;
      for (std::int32_t mode : {dlx_strict, dlx_relaxed}) {
        DLXSetAggregation(mode);
        DLXGetData(nullptr, &r, first, last, target, buffer.data());
      }
    }
  }
  // The calendar functions with numbers from the input.
  std::int32_t a = 0, b = 0;
  std::memcpy(&a, data, 4);
  if (size >= 8) std::memcpy(&b, data + 4, 4);
  for (std::int32_t code : {10, 30, 40, 50, 54, 60, 99}) {
    GetObsNum(a, b, code);
    GetDate(a, b % 50000, code);
  }
  DLXCloseDatabase();
  return 0;
}
