// Checked memory pools. Every block carries guard bytes (checked when it is freed and when its
// pool is destroyed); blocks are zero-filled only when the flags (or the pool's kind) ask for
// it and otherwise filled with a poison byte; freeing to the wrong pool, freeing twice, or
// freeing with a size that contradicts the block's is a fault the host records. Allocation
// failures can be injected: the N-th allocation, or every one from the N-th on.
//
// A registry made with pool_checking::off makes plain pools instead: blocks straight from the
// C heap with a small header, zero-filled when asked and otherwise left as they come, freed at
// once (no guards, poison or quarantine). Failure injection and the byte counts still work; a
// block freed to another pool is still a fault. The tools use plain pools unless asked to check,
// so that what they time is the engine, not the checker; the tests always check.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/host_context.h"

namespace standin {

class host;
class pool_registry;

enum class pool_checking { on, off };

constexpr std::uint8_t poison_byte = 0xA5;  // fills blocks that were not asked to be zero-filled
constexpr std::uint8_t guard_byte = 0xFD;
constexpr std::uint8_t freed_byte = 0xDD;
constexpr std::size_t guard_size = 16;

struct block_info {
  std::int64_t size;
  std::uint32_t flags;
  std::uint64_t serial;  // which allocation of the host made it
};

class checked_pool : public tsdlx::memory_pool {
 public:
  checked_pool(pool_registry& registry, std::string name, bool zero_all, bool plain);
  ~checked_pool();
  checked_pool(const checked_pool&) = delete;
  checked_pool& operator=(const checked_pool&) = delete;

  const std::string& name() const { return name_; }
  void* allocate(std::int64_t size, std::uint32_t flags);
  std::int32_t release(void* block, std::int64_t size, std::uint32_t flags);
  // Checks the guards of every live block; answers the number of damaged ones (each a fault).
  int check_guards();
  // The live blocks of a checked pool (a plain pool lists none; its counts still hold).
  const std::map<void*, block_info>& live_blocks() const { return live_; }
  std::size_t live_count() const { return plain_ ? plain_count_ : live_.size(); }
  std::int64_t live_bytes() const;
  bool owns(const void* block) const;
  bool plain() const { return plain_; }

 private:
  friend class pool_registry;
  struct plain_header;
  void free_storage(void* block, std::int64_t size);
  void* allocate_plain(std::int64_t size, std::uint32_t flags);
  std::int32_t release_plain(void* block);
  pool_registry& registry_;
  std::string name_;
  bool zero_all_;
  bool plain_;
  std::map<void*, block_info> live_;
  plain_header* plain_blocks_ = nullptr;  // a plain pool's live blocks, newest first
  std::size_t plain_count_ = 0;
  std::int64_t plain_bytes_ = 0;
};

class pool_registry {
 public:
  // The release mode starts from the environment: TSDLX_POOLS_RELEASE=1 gives freed blocks
  // back to the system at once. pool_checking::off makes every pool a plain one.
  explicit pool_registry(host& owner, pool_checking checking = pool_checking::on);
  ~pool_registry();

  checked_pool* create(const std::string& name, bool zero_all);            // honours injection
  checked_pool* create_unchecked(const std::string& name, bool zero_all);  // never fails
  bool destroy(tsdlx::memory_pool* pool);                                  // false (and a fault) for an unknown pool
  checked_pool* find(const tsdlx::memory_pool* pool) const;
  checked_pool* owner_of(const void* block) const;  // the live pool of a block, or null

  // Failure injection. fail_at(n): the n-th allocation from now fails (1 = the next one);
  // fail_from(n): the n-th and every later one fails. clear_failures() ends both.
  void fail_at(std::uint64_t n) {
    fail_at_ = counter_ + n;
    fail_from_ = 0;
  }
  void fail_from(std::uint64_t n) {
    fail_from_ = counter_ + n;
    fail_at_ = 0;
  }
  void clear_failures() { fail_at_ = fail_from_ = 0; }
  std::uint64_t allocations() const { return counter_; }  // allocation attempts so far
  std::uint64_t injected_failures() const { return injected_; }
  // Counts an attempt; answers true when it must fail.
  bool next_attempt_fails();
  // Called at every counted attempt with its number (1 = the first), before it is decided;
  // for tests that tell allocation points apart by where they come from.
  void observe_attempts(std::function<void(std::uint64_t)> observer) { observer_ = std::move(observer); }
  // Pools that exist now, the host's own included, and the live blocks of all of them.
  std::size_t live_pool_count() const { return pools_.size(); }
  std::size_t live_block_count() const {
    std::size_t n = 0;
    for (const auto& p : pools_) n += p->live_count();
    return n;
  }

  // Bytes in live blocks of every pool, and the most there were at once since the registry
  // was made or reset_peak() was last called.
  std::int64_t live_bytes() const { return live_bytes_; }
  std::int64_t peak_bytes() const { return peak_bytes_; }
  void reset_peak() { peak_bytes_ = live_bytes_; }
  void count_allocated(std::int64_t bytes) {
    live_bytes_ += bytes;
    if (live_bytes_ > peak_bytes_) peak_bytes_ = live_bytes_;
  }
  void count_released(std::int64_t bytes) { live_bytes_ -= bytes; }
  bool plain() const { return plain_; }
  // Release mode: freed blocks go back to the system at once instead of waiting in the
  // quarantine, so that a use after free is seen by the address sanitizer rather than hidden
  // by a block that is still allocated. A second free of the same address is still a fault.
  void set_release_at_once(bool on) { release_at_once_ = on; }
  bool release_at_once() const { return release_at_once_; }

  host& owner() { return owner_; }
  // Serialises allocations, frees and pool changes: several threads of the host may use
  // pools at once.
  std::recursive_mutex& mutex() { return mutex_; }
  void fault(const std::string& text);
  bool was_freed(const void* block) const { return freed_set_.count(block) != 0; }
  void remember_freed(void* block, std::size_t storage_bytes);
  void forget_freed(const void* block);

 private:
  host& owner_;
  bool plain_;
  std::int64_t live_bytes_ = 0;
  std::int64_t peak_bytes_ = 0;
  std::vector<std::unique_ptr<checked_pool>> pools_;
  std::uint64_t counter_ = 0;
  std::uint64_t fail_at_ = 0;
  std::uint64_t fail_from_ = 0;
  std::uint64_t injected_ = 0;
  std::function<void(std::uint64_t)> observer_;
  // Freed blocks stay allocated (and poisoned) for a while, so a second free of the same
  // address is recognised instead of hitting a reused block.
  std::deque<std::pair<void*, std::size_t>> quarantine_;
  std::set<const void*> freed_set_;
  std::size_t quarantine_bytes_ = 0;
  bool release_at_once_ = false;
  std::recursive_mutex mutex_;
};

}  // namespace standin
