// The host context and the host's memory pool object: the records the host hands to the
// module at load and through which every host service and every block of memory is reached.
// The host stand-in builds exactly these records; the offsets are a promise to the host.
#pragma once
// The record layouts keep their offset comments in one aligned column: not reformatted.
// clang-format off

#include <cstddef>
#include <cstdint>

namespace tsdlx {

struct memory_pool;

// Pool entry 1 allocates: answers the block, or null when no memory can be had.
using pool_allocate_fn = void* (*)(memory_pool* pool, std::int64_t size, std::uint32_t flags);
// Pool entry 2 frees: a size of -1 (with flags 4) or 0 means the caller gives no size.
using pool_free_fn = std::int32_t (*)(memory_pool* pool, void* block, std::int64_t size, std::uint32_t flags);

struct memory_pool_entries {
  void* entry0;               // the host's; the module never calls it
  pool_allocate_fn allocate;  // entry 1
  pool_free_fn release;       // entry 2
};
static_assert(sizeof(memory_pool_entries) == 24);
static_assert(offsetof(memory_pool_entries, allocate) == 8);
static_assert(offsetof(memory_pool_entries, release) == 16);

// Allocation flags seen at the boundary. Bits 2 and 4 ask for zero-filled blocks; bit 4 also
// lets a block be freed without its size; 0x2000 is the host's task bit.
constexpr std::uint32_t pool_flags_plain = 0;
constexpr std::uint32_t pool_flags_zero = 2;
constexpr std::uint32_t pool_flags_unsized = 4;  // free without a size; also zero-fills on allocation
constexpr std::uint32_t pool_flags_zero_unsized = pool_flags_zero | pool_flags_unsized;  // 6
constexpr std::uint32_t pool_flags_task = 0x2000;
constexpr std::uint32_t pool_flags_task_unsized = pool_flags_task | pool_flags_unsized;    // 0x2004
constexpr std::uint32_t pool_flags_task_zero = pool_flags_task | pool_flags_zero_unsized;  // 0x2006
static_assert(pool_flags_zero_unsized == 6 && pool_flags_task_unsized == 0x2004 && pool_flags_task_zero == 0x2006);
constexpr bool pool_flags_zero_fill(std::uint32_t flags) { return (flags & pool_flags_zero_unsized) != 0; }

// A memory pool: the host's object, whose first word is its entry table.
struct memory_pool {
  const memory_pool_entries* entries;
};
static_assert(offsetof(memory_pool, entries) == 0);

// The encoding record: word 0x18 nonzero means a multi-byte encoding is in force.
struct encoding_record {
  std::uint8_t reserved[0x18];
  std::uint64_t multibyte;  // 0x18
};
static_assert(offsetof(encoding_record, multibyte) == 0x18);

// The record that carries the host's file-services handle in its word 0x18.
struct file_services_record {
  std::uint8_t reserved[0x18];
  void* handle;  // 0x18
};
static_assert(offsetof(file_services_record, handle) == 0x18);

// Service group numbers: the index of each group's table in the table of service-group tables
// and of its in-use mark.
constexpr int group_core = 0;
constexpr int group_text = 1;
constexpr int group_runtime = 39;
constexpr int group_statement = 40;
constexpr int group_library = 48;
constexpr int group_date = 164;
constexpr int group_diagnostic = 206;
constexpr int group_data_set = 212;
constexpr int group_count = 213;

// The host context, handed to mcn_main. Only the words named here are the module's business.
struct host_context {
  const void* const* group_tables;     // 0x000 table of service-group tables, indexed by group number
  std::uint8_t* in_use_marks;          // 0x008 one byte per group, set to 1 before every call
  std::uint8_t reserved_010[0x10];
  void* task_record;                   // 0x020 current task
  memory_pool* task_pool;              // 0x028
  std::uint8_t reserved_030[0x20];
  memory_pool* engine_pool;            // 0x050
  std::uint8_t reserved_058[0x10];
  encoding_record* encoding;           // 0x068
  std::uint8_t reserved_070[0x28];
  memory_pool* work_pool;              // 0x098
  std::uint8_t reserved_0a0[0x20];
  file_services_record* file_services; // 0x0C0
  std::uint8_t reserved_0c8[0x290 - 0xC8];
  void* extension_object;              // 0x290
};
static_assert(offsetof(host_context, group_tables) == 0x000);
static_assert(offsetof(host_context, in_use_marks) == 0x008);
static_assert(offsetof(host_context, task_record) == 0x020);
static_assert(offsetof(host_context, task_pool) == 0x028);
static_assert(offsetof(host_context, engine_pool) == 0x050);
static_assert(offsetof(host_context, encoding) == 0x068);
static_assert(offsetof(host_context, work_pool) == 0x098);
static_assert(offsetof(host_context, file_services) == 0x0C0);
static_assert(offsetof(host_context, extension_object) == 0x290);
static_assert(sizeof(host_context) == 0x298);

}  // namespace tsdlx
// clang-format on
