// The DLX database API: the series record and the functions of the dlxapi64 library.
//
// This is the one declaration of the interface. The engine module imports these functions
// by name from dlxapi64 (dlxapi64.dll on Windows, libdlxapi64.so here); the stand-in library
// in standin/dlxapi/ exports them. Both include this header, so the record layout and the
// signatures cannot drift apart: every offset the record promises is checked below.
//
// The header is included by module code: it uses <cstdint> and <cstddef> only, and every
// name it defines at namespace scope is constexpr.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

// Export decoration. The stand-in defines DLXAPI_BUILDING when it compiles itself as the
// shared library, and DLXAPI_STATIC (for itself and its users) when it is linked statically.
#if defined(DLXAPI_STATIC)
#  define DLXAPI_FUNCTION
#elif defined(_WIN32)
#  if defined(DLXAPI_BUILDING)
#    define DLXAPI_FUNCTION __declspec(dllexport)
#  else
#    define DLXAPI_FUNCTION __declspec(dllimport)
#  endif
#else
#  if defined(DLXAPI_BUILDING)
#    define DLXAPI_FUNCTION __attribute__((visibility("default")))
#  else
#    define DLXAPI_FUNCTION
#  endif
#endif

// Widths of the text fields of DLXRECORD. A text is NUL-padded to its field's width and may
// fill the whole field with no NUL: whoever reads a field reads no further than its width.
inline constexpr std::size_t dlx_name_width        = 12;  // field width; names use at most 10
inline constexpr std::size_t dlx_name_length       = 10;  // longest series name
inline constexpr std::size_t dlx_stamp_width       = 8;
inline constexpr std::size_t dlx_group_width       = 4;
inline constexpr std::size_t dlx_source_width      = 6;
inline constexpr std::size_t dlx_geography_width   = 8;
inline constexpr std::size_t dlx_description_width = 82;
inline constexpr std::size_t dlx_short_source_width = 10;
inline constexpr std::size_t dlx_long_source_width = 70;

// The series record: 248 bytes, little-endian 32-bit integers, no padding.
struct DLXRECORD {
  char         VarName[dlx_name_width];          //   0 series name (10 characters used)
  std::int32_t FirstPeriod;                      //  12 first period (period number of Frequency)
  std::int32_t LastPeriod;                       //  16 last period
  std::int32_t NumberOfValues;                   //  20 values stored, first to last period
  std::int32_t Frequency;                        //  24 frequency code: 10, 30, 40, 50..57, 60
  std::int32_t ModifiedTime;                     //  28 last modification, seconds since 1970 UTC
  std::int32_t AggregationType;                  //  32 dlx_aggregate_* below
  std::int32_t Attribute;                        //  36 attribute word, carried into the description
  std::int32_t DirectoryIndex;                   //  40 position in the database's directory (0-based)
  std::int32_t Reserved44;                       //  44 zero
  char         SeriesStamp[dlx_stamp_width];     //  48 series stamp, 8 bytes
  char         Group[dlx_group_width];           //  56 group code, text
  char         Source[dlx_source_width];         //  60 source code, text
  char         Geography1[dlx_geography_width];  //  66 first geography code, text
  char         Geography2[dlx_geography_width];  //  74 second geography code, text
  char         Description[dlx_description_width];   //  82 description, text
  char         ShortSource[dlx_short_source_width];  // 164 short source, text
  char         LongSource[dlx_long_source_width];    // 174 long source, text
  std::int32_t Reserved244;                      // 244 zero
};

static_assert(sizeof(DLXRECORD) == 248);
static_assert(offsetof(DLXRECORD, VarName) == 0);
static_assert(offsetof(DLXRECORD, FirstPeriod) == 12);
static_assert(offsetof(DLXRECORD, LastPeriod) == 16);
static_assert(offsetof(DLXRECORD, NumberOfValues) == 20);
static_assert(offsetof(DLXRECORD, Frequency) == 24);
static_assert(offsetof(DLXRECORD, ModifiedTime) == 28);
static_assert(offsetof(DLXRECORD, AggregationType) == 32);
static_assert(offsetof(DLXRECORD, Attribute) == 36);
static_assert(offsetof(DLXRECORD, DirectoryIndex) == 40);
static_assert(offsetof(DLXRECORD, Reserved44) == 44);
static_assert(offsetof(DLXRECORD, SeriesStamp) == 48);
static_assert(offsetof(DLXRECORD, Group) == 56);
static_assert(offsetof(DLXRECORD, Source) == 60);
static_assert(offsetof(DLXRECORD, Geography1) == 66);
static_assert(offsetof(DLXRECORD, Geography2) == 74);
static_assert(offsetof(DLXRECORD, Description) == 82);
static_assert(offsetof(DLXRECORD, ShortSource) == 164);
static_assert(offsetof(DLXRECORD, LongSource) == 174);
static_assert(offsetof(DLXRECORD, Reserved244) == 244);

// Result codes. 0 is success; each nonzero code has one meaning for every function.
inline constexpr std::int32_t dlx_ok                = 0;
inline constexpr std::int32_t dlx_no_database       = 1;  // no database is open
inline constexpr std::int32_t dlx_end_of_series     = 2;  // DLXGetNextVar: no series after the one named
inline constexpr std::int32_t dlx_not_found         = 3;  // the named series (or the database's files) not found
inline constexpr std::int32_t dlx_damaged           = 4;  // the database's files are damaged or not a database
inline constexpr std::int32_t dlx_bad_argument      = 5;  // null pointer, unknown frequency code, invalid period, bad mode or size
inline constexpr std::int32_t dlx_too_many_values   = 6;  // DLXGetData: span above dlx_max_values
inline constexpr std::int32_t dlx_io_error          = 7;  // a file exists but could not be read

// Aggregation modes of DLXSetAggregation.
inline constexpr std::int32_t dlx_strict  = 0;  // a target period needs all its periods, none missing
inline constexpr std::int32_t dlx_relaxed = 1;  // a target period aggregates the values present

// Aggregation types (DLXRECORD::AggregationType): how a series becomes a lower frequency.
inline constexpr std::int32_t dlx_aggregate_average = 0;  // mean of the periods
inline constexpr std::int32_t dlx_aggregate_sum     = 1;  // sum of the periods
inline constexpr std::int32_t dlx_aggregate_last    = 2;  // value of the last period (end of period)
inline constexpr std::int32_t dlx_aggregate_first   = 3;  // value of the first period

// Frequency codes.
inline constexpr std::int32_t dlx_annual    = 10;
inline constexpr std::int32_t dlx_quarterly = 30;
inline constexpr std::int32_t dlx_monthly   = 40;
inline constexpr std::int32_t dlx_weekly_first = 50;  // 50 and 57 Sunday weeks, 51 Monday, ..., 56 Saturday
inline constexpr std::int32_t dlx_weekly_last  = 57;
inline constexpr std::int32_t dlx_daily     = 60;     // weekdays, Monday to Friday

inline constexpr std::int32_t dlx_max_values = 21000;    // most values DLXGetData delivers
inline constexpr double       dlx_missing    = 1.0e9;    // the value that marks a missing observation
inline constexpr std::int32_t dlx_version_size = 32;     // buffer size the engine passes to DLXGetVersion

extern "C" {

// Fills buffer (size bytes, NUL-terminated when size > 0) with the library's version text.
DLXAPI_FUNCTION std::int32_t DLXGetVersion(char* buffer, std::int32_t size);
// Opens the database at path (no extension; '/' or '\'; files found case-insensitively),
// closing any database open before. 0 on success; on failure no database is open.
DLXAPI_FUNCTION std::int32_t DLXOpenDatabase(const char* path);
// Closes the open database. 0, or dlx_no_database when none was open.
DLXAPI_FUNCTION std::int32_t DLXCloseDatabase();
// Sets the aggregation mode (dlx_strict or dlx_relaxed); another value gives dlx_bad_argument.
DLXAPI_FUNCTION std::int32_t DLXSetAggregation(std::int32_t mode);
// Answers the aggregation mode in force.
DLXAPI_FUNCTION std::int32_t DLXGetAggregation();
// Writes into out the series after the one named by in (the first when in's name is blank);
// in and out may be the same record. database may be null: it always means the open database.
DLXAPI_FUNCTION std::int32_t DLXGetNextVar(const char* database, DLXRECORD* in, DLXRECORD* out);
// Writes one value per period from first to last of frequency into buffer (room for
// dlx_max_values doubles), converting the series named by series to that frequency.
DLXAPI_FUNCTION std::int32_t DLXGetData(const char* database, DLXRECORD* series, std::int32_t first,
                                        std::int32_t last, std::int32_t frequency, double* buffer);
// Number of periods from first to last, both counted (last - first + 1 in periods; 0 or less
// when last lies before first; 0 for an invalid period or frequency code).
DLXAPI_FUNCTION std::int32_t GetObsNum(std::int32_t first, std::int32_t last, std::int32_t frequency);
// The n-th period counting first as 1 (n of 0 or less steps back), or -1.
DLXAPI_FUNCTION std::int32_t GetDate(std::int32_t first, std::int32_t n, std::int32_t frequency);
// Splits a modification time into seconds, minutes, hours, day of month, month (1..12) and
// years since 1900, UTC. 0, or dlx_bad_argument for a null out.
DLXAPI_FUNCTION std::int32_t ConvertModifiedDate(std::int32_t modified, std::int32_t* out);

}  // extern "C"
// clang-format on
