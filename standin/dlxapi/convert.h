// Frequency conversion of a series' values to the periods a caller asks for.
#pragma once

#include <cstdint>

#include "standin/dlxapi/format.h"

namespace standin {

// Writes n values, one for each period of calendar target from the period number first on,
// taken from the series (entry, and values holding its entry.count stored values):
//  - same calendar: the stored values, missing outside the series;
//  - a lower frequency: the series' periods that belong to each target period are aggregated
//    by the series' aggregation type, strictly or relaxed as mode says;
//  - a higher frequency: each target period takes the value of the period containing it.
// first must be a valid period of target and n at most dlx_max_values.
void convert_series(const series_entry& entry, const double* values, const frequency_info& target, std::int32_t first,
                    std::int64_t n, std::int32_t mode, double* out);

}  // namespace standin
