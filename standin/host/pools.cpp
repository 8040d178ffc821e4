/*
 * Gives out memory blocks and notices their misuse. Calls through the entry table reach allocate
 * and release, which take the registry's lock, and there the pool's kind decides the path. A
 * checked block sits between guard bytes and is listed in live_; once freed it is overwritten and
 * handed to the registry, which normally holds it in a quarantine for a while. A plain block
 * carries a header linked into its pool's list and goes straight back to the heap. The registry,
 * shared by the pools of a host, counts attempts and bytes, decides injected failures and passes
 * faults to the host.
 */
#include "standin/host/pools.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <cstring>
#include <sstream>

#include "standin/host/host_standin.h"

namespace standin {
namespace {

constexpr std::size_t header_size = 32;  // block_header, rounded to keep 16-byte alignment
// 64 MiB, measured in whole storage sizes, headers and guards included.
constexpr std::size_t quarantine_limit = 64u << 20;

struct block_header {
  std::uint64_t magic;
  std::int64_t size;
  checked_pool* pool;
  std::uint64_t reserved;
};
static_assert(sizeof(block_header) == header_size);
constexpr std::uint64_t header_magic = 0x5453444C58424C4BULL;

// Storage is laid out as header (32), guard (16), the caller's bytes, guard (16). The caller's
// pointer thus lies 48 bytes in, and a block of 100 bytes takes 164. Finding the storage needs
// only the address, so it still works after the block's pool is gone.
std::uint8_t* storage_of(void* block) { return static_cast<std::uint8_t*>(block) - guard_size - header_size; }
std::size_t storage_bytes(std::int64_t size) { return header_size + 2 * guard_size + static_cast<std::size_t>(size); }
bool guards_intact(const void* block, std::int64_t size) {
  const auto* user = static_cast<const std::uint8_t*>(block);
  // Walks outwards from both ends of the block at once. The size must be the allocated one, or the
  // rear guard is looked for in the wrong place.
  for (std::size_t i = 0; i < guard_size; ++i) {
    if (user[-1 - static_cast<std::ptrdiff_t>(i)] != guard_byte) return false;
    if (user[size + static_cast<std::int64_t>(i)] != guard_byte) return false;
  }
  return true;
}
std::string describe(const void* block) {
  std::ostringstream out;
  out << block;
  return out.str();
}

void* pool_allocate_entry(tsdlx::memory_pool* pool, std::int64_t size, std::uint32_t flags) {
  return static_cast<checked_pool*>(pool)->allocate(size, flags);
}
std::int32_t pool_free_entry(tsdlx::memory_pool* pool, void* block, std::int64_t size, std::uint32_t flags) {
  return static_cast<checked_pool*>(pool)->release(block, size, flags);
}
constexpr tsdlx::memory_pool_entries checked_pool_entries = {nullptr, pool_allocate_entry, pool_free_entry};

}  // namespace

// The header in front of a plain pool's block: the pool's list of live blocks, and enough to
// recognise a block of another pool.
struct checked_pool::plain_header {
  plain_header* previous;
  plain_header* next;
  checked_pool* pool;
  std::int64_t size;
  std::uint64_t magic;
  std::uint64_t reserved;
};
namespace {
constexpr std::uint64_t plain_magic = 0x5453444C58504C4EULL;
}  // namespace

checked_pool::checked_pool(pool_registry& registry, std::string name, bool zero_all, bool plain)
    : tsdlx::memory_pool{&checked_pool_entries},
      registry_(registry),
      name_(std::move(name)),
      zero_all_(zero_all),
      plain_(plain) {}

checked_pool::~checked_pool() {
  // Blocks still live are freed without a fault; only their bytes are taken off the registry's
  // count. A plain pool has nothing in live_, so the steps after this loop do nothing for it.
  while (plain_blocks_) {
    plain_header* next = plain_blocks_->next;
    registry_.count_released(plain_blocks_->size);
    std::free(plain_blocks_);
    plain_blocks_ = next;
  }
  // Must come before the storage is freed, since it reads the guards.
  check_guards();
  for (auto& [block, info] : live_) {
    registry_.count_released(info.size);
    free_storage(block, info.size);
  }
  live_.clear();
}

bool checked_pool::owns(const void* block) const {
  if (!plain_) return live_.count(const_cast<void*>(block)) != 0;
  // A plain pool has no index, so this walks its whole list; the caller's pointer is the address
  // just past the header.
  for (const plain_header* h = plain_blocks_; h; h = h->next)
    if (h + 1 == block) return true;
  return false;
}

void* checked_pool::allocate_plain(std::int64_t size, std::uint32_t flags) {
  static_assert(sizeof(plain_header) % 16 == 0, "blocks keep the heap's 16-byte alignment");
  // A block asked to be zero-filled comes from calloc, which knows when the memory is fresh
  // from the system and zero already: a large block then costs no pass over its bytes, and its
  // pages are only touched as they are used.
  const bool zero = zero_all_ || tsdlx::pool_flags_zero_fill(flags);
  const std::size_t bytes = sizeof(plain_header) + static_cast<std::size_t>(size);
  auto* header = static_cast<plain_header*>(zero ? std::calloc(1, bytes) : std::malloc(bytes));
  if (!header) return nullptr;
  *header = {nullptr, plain_blocks_, this, size, plain_magic, 0};
  if (plain_blocks_) plain_blocks_->previous = header;
  plain_blocks_ = header;
  ++plain_count_;
  plain_bytes_ += size;
  registry_.count_allocated(size);
  return header + 1;
}

std::int32_t checked_pool::release_plain(void* block) {
  plain_header* header = static_cast<plain_header*>(block) - 1;
  // The pool is compared as well as the mark, because a block of another plain pool bears the same
  // mark.
  if (header->magic != plain_magic || header->pool != this) {
    registry_.fault("pool " + name_ + ": free of a block " + describe(block) + " this pool did not give out");
    return -1;
  }
  if (header->previous)
    header->previous->next = header->next;
  else
    plain_blocks_ = header->next;
  if (header->next) header->next->previous = header->previous;
  --plain_count_;
  plain_bytes_ -= header->size;
  // The size comes from the header; the one the caller gave to release is not looked at for plain
  // blocks.
  registry_.count_released(header->size);
  header->magic = 0;
  std::free(header);
  return 0;
}

void* checked_pool::allocate(std::int64_t size, std::uint32_t flags) {
  const std::lock_guard lock(registry_.mutex());
  // Refused before the attempt is counted, so an invalid size does not shift the numbering used by
  // failure injection. Size 0 is valid and yields a block with nothing between its guards.
  if (size < 0 || size > (std::int64_t{1} << 40)) {
    registry_.fault("pool " + name_ + ": allocation of invalid size " + std::to_string(size));
    return nullptr;
  }
  if (registry_.next_attempt_fails()) return nullptr;
  if (plain_) return allocate_plain(size, flags);
  auto* storage = static_cast<std::uint8_t*>(std::malloc(storage_bytes(size)));
  if (!storage) return nullptr;
  auto* header = reinterpret_cast<block_header*>(storage);
  *header = {header_magic, size, this, 0};
  std::uint8_t* user = storage + header_size + guard_size;
  std::memset(storage + header_size, guard_byte, guard_size);
  std::memset(user + size, guard_byte, guard_size);
  std::memset(user, (zero_all_ || tsdlx::pool_flags_zero_fill(flags)) ? 0 : poison_byte,
              static_cast<std::size_t>(size));
  // The serial is the number of the attempt counted just above, the same number an observer was
  // given.
  live_[user] = {size, flags, registry_.allocations()};
  // The heap may hand out an address that was freed earlier; while it is live again it must not be
  // remembered as freed.
  registry_.forget_freed(user);
  registry_.count_allocated(size);
  return user;
}

std::int32_t checked_pool::release(void* block, std::int64_t size, std::uint32_t flags) {
  const std::lock_guard lock(registry_.mutex());
  (void)flags;
  if (!block) {
    registry_.fault("pool " + name_ + ": free of a null block");
    return -1;
  }
  if (plain_) return release_plain(block);
  // Only the address is looked up, so a pointer into the middle of a block is not found. The tests
  // below go from a live owner to a remembered free, and each ends in -1 with nothing released.
  auto it = live_.find(block);
  if (it == live_.end()) {
    if (checked_pool* other = registry_.owner_of(block)) {
      registry_.fault("pool " + name_ + ": block " + describe(block) + " belongs to pool " + other->name());
    } else if (registry_.was_freed(block)) {
      registry_.fault("pool " + name_ + ": double free of block " + describe(block));
    } else {
      registry_.fault("pool " + name_ + ": free of unknown block " + describe(block));
    }
    return -1;
  }
  const std::int64_t actual = it->second.size;
  // Sizes -1 and 0 mean that the caller states none. A wrong size or a damaged guard is recorded,
  // but the block is still released by its real size and the answer is 0.
  if (size != -1 && size != 0 && size != actual) {
    registry_.fault("pool " + name_ + ": block " + describe(block) + " of " + std::to_string(actual) +
                    " bytes freed with size " + std::to_string(size));
  }
  if (!guards_intact(block, actual)) {
    registry_.fault("pool " + name_ + ": guard bytes of block " + describe(block) + " (" + std::to_string(actual) +
                    " bytes) overwritten");
  }
  live_.erase(it);
  registry_.count_released(actual);
  std::memset(block, freed_byte, static_cast<std::size_t>(actual));
  registry_.remember_freed(block, storage_bytes(actual));
  return 0;
}

// Damage is not marked on the block, so a second check reports the same block again.
int checked_pool::check_guards() {
  int damaged = 0;
  for (const auto& [block, info] : live_) {
    if (!guards_intact(block, info.size)) {
      ++damaged;
      registry_.fault("pool " + name_ + ": guard bytes of live block " + describe(block) + " (" +
                      std::to_string(info.size) + " bytes) overwritten");
    }
  }
  return damaged;
}

std::int64_t checked_pool::live_bytes() const {
  if (plain_) return plain_bytes_;
  std::int64_t total = 0;
  for (const auto& entry : live_) total += entry.second.size;
  return total;
}

void checked_pool::free_storage(void* block, std::int64_t size) {
  (void)size;
  std::free(storage_of(block));
}

pool_registry::~pool_registry() {
  pools_.clear();
  // The quarantine holds bare addresses, which nothing else would free.
  for (auto& [block, bytes] : quarantine_) std::free(storage_of(block));
}

bool pool_registry::next_attempt_fails() {
  ++counter_;
  if (observer_) observer_(counter_);
  // Limits are absolute attempt numbers and 0 means off. After 10 attempts, fail_at(1) stores 11,
  // so the next attempt fails and the one after succeeds; fail_from(1) fails both. The observer
  // has already run, so limits it changes apply to this very attempt.
  const bool fail = (fail_at_ != 0 && counter_ == fail_at_) || (fail_from_ != 0 && counter_ >= fail_from_);
  if (fail) ++injected_;
  return fail;
}

checked_pool* pool_registry::create(const std::string& name, bool zero_all) {
  // Making a pool counts as an attempt, just like allocating a block.
  if (next_attempt_fails()) return nullptr;
  return create_unchecked(name, zero_all);
}

checked_pool* pool_registry::create_unchecked(const std::string& name, bool zero_all) {
  const std::lock_guard lock(mutex_);
  pools_.push_back(std::make_unique<checked_pool>(*this, name, zero_all, plain_));
  return pools_.back().get();
}

bool pool_registry::destroy(tsdlx::memory_pool* pool) {
  const std::lock_guard lock(mutex_);
  auto it = std::find_if(pools_.begin(), pools_.end(), [&](const auto& p) { return p.get() == pool; });
  if (it == pools_.end()) {
    // Records the fault with the lock held, as does the guard check in the pool's destructor when
    // the pool is erased.
    fault("destroy of an unknown pool");
    return false;
  }
  pools_.erase(it);
  return true;
}

checked_pool* pool_registry::find(const tsdlx::memory_pool* pool) const {
  for (const auto& p : pools_)
    if (p.get() == pool) return p.get();
  return nullptr;
}

checked_pool* pool_registry::owner_of(const void* block) const {
  for (const auto& p : pools_)
    if (p->owns(block)) return p.get();
  return nullptr;
}

void pool_registry::fault(const std::string& text) { owner_.fault(text); }

pool_registry::pool_registry(host& owner, pool_checking checking)
    : owner_(owner), plain_(checking == pool_checking::off) {
  const char* mode = std::getenv("TSDLX_POOLS_RELEASE");
  // Only the exact value "1" turns this on; unset or anything else keeps the quarantine.
  release_at_once_ = mode && std::string_view(mode) == "1";
}

void pool_registry::remember_freed(void* block, std::size_t bytes) {
  // When blocks are released at once, the address stays in this set until it is allocated again,
  // so a second free before then is still recognised.
  freed_set_.insert(block);
  if (release_at_once_) {
    std::free(storage_of(block));
    return;
  }
  quarantine_.emplace_back(block, bytes);
  quarantine_bytes_ += bytes;
  // Oldest blocks leave first, and their addresses are forgotten, so a later second free is
  // reported as an unknown block. A single block above the limit pushes out everything, itself
  // included.
  while (quarantine_bytes_ > quarantine_limit && !quarantine_.empty()) {
    auto [old, old_bytes] = quarantine_.front();
    quarantine_.pop_front();
    freed_set_.erase(old);
    quarantine_bytes_ -= old_bytes;
    std::free(storage_of(old));
  }
}

void pool_registry::forget_freed(const void* block) { freed_set_.erase(block); }

}  // namespace standin
