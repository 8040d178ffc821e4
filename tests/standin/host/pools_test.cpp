// The checked pools: every kind of misuse is seen, every requested fill is honoured, and the
// failure injection fails exactly the allocations asked for.
#include <gtest/gtest.h>

#include <cstring>

#include "host/services.h"
#include "standin/host/host_standin.h"

namespace {

// Each test has its own host and so its own engine and work pools; blocks or faults left by one
// test cannot reach the next.
class pools : public ::testing::Test {
 protected:
  void SetUp() override { tsdlx::g_module.host = host.context(); }
  standin::host host;
  tsdlx::memory_pool* engine() { return host.context()->engine_pool; }
  tsdlx::memory_pool* work() { return host.context()->work_pool; }
};

bool all_bytes(const void* block, std::size_t n, unsigned char value) {
  const auto* p = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != value) return false;
  return true;
}

TEST_F(pools, zero_fill_only_when_the_flags_ask_for_it) {
  // Either of the bits 2 and 4 asks for zeroes, and 0x2000 beside them changes nothing: 0x2004 and
  // 0x2006 both zero the block. The values 1 and 8 contain neither bit, so those blocks are not
  // zeroed.
  struct {
    std::uint32_t flags;
    bool zeroed;
  } cases[] = {{0, false}, {2, true}, {4, true}, {6, true}, {0x2004, true}, {0x2006, true}, {1, false}, {8, false}};
  for (const auto& c : cases) {
    void* block = tsdlx::pool_allocate(engine(), 64, c.flags);
    ASSERT_NE(block, nullptr);
    // A block nobody asked to clear is filled with the poison byte, so code that relies on zeroes
    // it did not request shows up.
    EXPECT_TRUE(all_bytes(block, 64, c.zeroed ? 0 : standin::poison_byte)) << "flags " << c.flags;
    EXPECT_EQ(tsdlx::pool_free(engine(), block, 64, 0), 0);
  }
  EXPECT_TRUE(host.faults().empty());
}

TEST_F(pools, created_pool_of_zero_kind_zero_fills_every_block) {
  // The zero fill is a property of the pool here: the allocation below passes flags 0 and still
  // gets a cleared block.
  tsdlx::memory_pool* pool = tsdlx::create_pool(1024, 0x8002);
  ASSERT_NE(pool, nullptr);
  void* block = tsdlx::pool_allocate(pool, 100, 0);
  EXPECT_TRUE(all_bytes(block, 100, 0));
  // The block is still live at this point. With its guards intact that is no fault, and it goes
  // with the pool.
  EXPECT_EQ(tsdlx::destroy_pool(pool), 0);
  EXPECT_TRUE(host.faults().empty());
  // This call goes straight to the host's service table. A pool that is already gone is answered
  // with -1 and one fault.
  EXPECT_EQ(tsdlx::host_group<tsdlx::group_runtime>().destroy_pool(pool), -1);  // already gone
  EXPECT_EQ(host.faults().size(), 1u);
}

TEST_F(pools, each_fault_kind_is_reported) {
  // The lambdas capture nothing, so they convert to plain function pointers; each gets the two
  // pools as arguments and provokes its misuse with them.
  struct fault_case {
    const char* name;
    void (*provoke)(tsdlx::memory_pool* engine, tsdlx::memory_pool* work);
    // A part of the fault text, looked for in the first fault the case records.
    const char* expected;
  } cases[] = {
      {"wrong pool",
       [](tsdlx::memory_pool* e, tsdlx::memory_pool* w) {
         void* b = tsdlx::pool_allocate(e, 16, 0);
         tsdlx::pool_free(w, b, 16, 0);
         // The block came from the engine pool, so it is given back there after the wrong attempt.
         // Whatever this second call reports would come after the fault that is checked.
         tsdlx::pool_free(e, b, 16, 0);
       },
       "belongs to pool engine"},
      {"double free",
       [](tsdlx::memory_pool* e, tsdlx::memory_pool*) {
         void* b = tsdlx::pool_allocate(e, 16, 0);
         tsdlx::pool_free(e, b, 16, 0);
         tsdlx::pool_free(e, b, 16, 0);
       },
       "double free"},
      {"size mismatch",
       [](tsdlx::memory_pool* e, tsdlx::memory_pool*) {
         void* b = tsdlx::pool_allocate(e, 16, 0);
         tsdlx::pool_free(e, b, 17, 0);
       },
       "freed with size 17"},
      {"overrun",
       [](tsdlx::memory_pool* e, tsdlx::memory_pool*) {
         auto* b = static_cast<char*>(tsdlx::pool_allocate(e, 16, 0));
         b[16] = 'x';  // one past the end: lands in the guard
         tsdlx::pool_free(e, b, 16, 0);
       },
       "guard bytes"},
      {"underrun",
       [](tsdlx::memory_pool* e, tsdlx::memory_pool*) {
         auto* b = static_cast<char*>(tsdlx::pool_allocate(e, 16, 0));
         // The byte just before the block lies in the front guard.
         b[-1] = 'x';
         // A size of -1 states no size, so the damaged guard is the only thing to report.
         tsdlx::pool_free(e, b, -1, 4);
       },
       "guard bytes"},
      {"unknown block",
       [](tsdlx::memory_pool* e, tsdlx::memory_pool*) {
         // The array was never handed out by a pool, and the pointer lies inside it with 16 bytes
         // on either side.
         static char not_a_block[32];
         tsdlx::pool_free(e, not_a_block + 16, 0, 4);
       },
       "unknown block"},
      {"null block", [](tsdlx::memory_pool* e, tsdlx::memory_pool*) { tsdlx::pool_free(e, nullptr, 0, 4); }, "null"},
  };
  for (const auto& c : cases) {
    // Only the first fault is compared, so those of the case before must be gone.
    host.clear_faults();
    c.provoke(engine(), work());
    ASSERT_FALSE(host.faults().empty()) << c.name;
    EXPECT_NE(host.faults().front().find(c.expected), std::string::npos) << c.name << ": " << host.faults().front();
  }
}

TEST_F(pools, sizes_minus_one_and_zero_mean_no_size) {
  // Both blocks are 40 bytes long, yet freeing them with -1 or 0 is no size mismatch, unlike the
  // 17 given for a 16-byte block above.
  void* a = tsdlx::pool_allocate(engine(), 40, 0);
  void* b = tsdlx::pool_allocate(engine(), 40, 0);
  EXPECT_EQ(tsdlx::pool_free(engine(), a, -1, 4), 0);
  EXPECT_EQ(tsdlx::pool_free(engine(), b, 0, 4), 0);
  EXPECT_TRUE(host.faults().empty());
}

TEST_F(pools, guards_of_live_blocks_are_checked_at_destruction) {
  tsdlx::memory_pool* pool = tsdlx::create_pool(1024, 0);
  auto* b = static_cast<char*>(tsdlx::pool_allocate(pool, 8, 0));
  // Index 8 is the first byte past the 8-byte block. The block is never freed, so destroying the
  // pool is the only moment at which the damage can be found.
  b[8] = 1;
  tsdlx::destroy_pool(pool);
  ASSERT_EQ(host.faults().size(), 1u);
  EXPECT_NE(host.faults()[0].find("live block"), std::string::npos);
}

TEST_F(pools, live_blocks_are_listed) {
  const auto before = host.engine_pool()->live_count();
  void* a = tsdlx::pool_allocate(engine(), 10, 0);
  void* b = tsdlx::pool_allocate(engine(), 20, 0);
  EXPECT_EQ(host.engine_pool()->live_count(), before + 2);
  // The count is compared with the earlier one, but the bytes are not: 10 + 20 = 30 holds only
  // while the engine pool of a new host has no live bytes.
  EXPECT_EQ(host.engine_pool()->live_bytes(), 30);
  tsdlx::pool_free(engine(), a, 10, 0);
  tsdlx::pool_free(engine(), b, 20, 0);
  EXPECT_EQ(host.engine_pool()->live_count(), before);
}

TEST_F(pools, injection_fails_the_nth_allocation_or_every_one_from_it) {
  // Counting starts at this call, and only the third allocation fails; the fourth and fifth
  // succeed again.
  host.pools().fail_at(3);
  void* blocks[5];
  for (auto& b : blocks) b = tsdlx::pool_allocate(work(), 8, 0);
  EXPECT_NE(blocks[0], nullptr);
  EXPECT_NE(blocks[1], nullptr);
  EXPECT_EQ(blocks[2], nullptr);
  EXPECT_NE(blocks[3], nullptr);
  EXPECT_NE(blocks[4], nullptr);
  // The failed allocation left a null in the array, and freeing a null block would be a fault.
  for (auto* b : blocks)
    if (b) tsdlx::pool_free(work(), b, 8, 0);

  // The count starts anew, so the five allocations above do not matter: the first one from here
  // succeeds and everything after it fails, whichever pool it is asked of.
  host.pools().fail_from(2);
  EXPECT_NE(tsdlx::pool_allocate(work(), 8, 0), nullptr);
  EXPECT_EQ(tsdlx::pool_allocate(work(), 8, 0), nullptr);
  EXPECT_EQ(tsdlx::create_pool(1024, 0), nullptr);  // pool creation counts too
  EXPECT_EQ(tsdlx::pool_allocate(engine(), 8, 0), nullptr);
  // The total runs across both injections: one failure from fail_at and three from fail_from,
  // namely a work block, a pool creation and an engine block.
  EXPECT_EQ(host.pools().injected_failures(), 4u);
  host.pools().clear_failures();
  EXPECT_NE(tsdlx::pool_allocate(work(), 8, 0), nullptr);
}

// The byte counts of the registry: what is live, and the most that was at once.
TEST_F(pools, registry_counts_live_bytes_and_their_peak) {
  // The registry adds up all pools, so the checks are made relative to what was live at the start.
  const std::int64_t base = host.pools().live_bytes();
  host.pools().reset_peak();
  void* a = tsdlx::pool_allocate(engine(), 1000, 0);
  void* b = tsdlx::pool_allocate(work(), 500, 0);
  EXPECT_EQ(host.pools().live_bytes(), base + 1500);
  tsdlx::pool_free(engine(), a, 1000, 0);
  void* c = tsdlx::pool_allocate(work(), 200, 0);
  EXPECT_EQ(host.pools().live_bytes(), base + 700);
  // The peak was reached with both first blocks live, 1000 + 500. Freeing 1000 and adding 200
  // leaves 700 live but does not lower it.
  EXPECT_EQ(host.pools().peak_bytes(), base + 1500);
  // Resetting brings the peak down to what is live now, not to zero.
  host.pools().reset_peak();
  EXPECT_EQ(host.pools().peak_bytes(), base + 700);
  tsdlx::pool_free(work(), b, 500, 0);
  tsdlx::pool_free(work(), c, 200, 0);
  EXPECT_EQ(host.pools().live_bytes(), base);
}

// Plain pools (what the tools use unless asked to check): fills as asked, counts, injection
// and destruction as for checked pools, and a block freed to the wrong pool still a fault.
TEST(plain_pools, behave_as_checked_ones_without_the_checks) {
  // Checking is switched off through the constructor; the fixture above uses the default instead.
  standin::host host(standin::pool_checking::off);
  tsdlx::g_module.host = host.context();
  tsdlx::memory_pool* engine = host.context()->engine_pool;
  tsdlx::memory_pool* work = host.context()->work_pool;
  EXPECT_TRUE(host.engine_pool()->plain());

  void* zeroed = tsdlx::pool_allocate(engine, 4096, 0x2006);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_TRUE(all_bytes(zeroed, 4096, 0));
  // Blocks of a plain pool must still start on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(zeroed) % 16, 0u);
  void* other = tsdlx::pool_allocate(engine, 10, 0);
  EXPECT_EQ(host.engine_pool()->live_count(), 2u);
  // The sum is of the sizes asked for, 4096 + 10, with no overhead counted.
  EXPECT_EQ(host.engine_pool()->live_bytes(), 4106);
  EXPECT_TRUE(host.engine_pool()->owns(other));
  EXPECT_EQ(tsdlx::pool_free(engine, zeroed, 4096, 0), 0);
  EXPECT_EQ(host.engine_pool()->live_count(), 1u);

  // The refused free leaves the block live in its own pool, which is why the free to the engine
  // pool below still succeeds.
  EXPECT_EQ(tsdlx::pool_free(work, other, 10, 0), -1);  // not the work pool's
  EXPECT_EQ(host.faults().size(), 1u);
  EXPECT_EQ(tsdlx::pool_free(engine, other, 10, 0), 0);

  tsdlx::memory_pool* created = tsdlx::create_pool(1024, 0x8002);
  void* filled = tsdlx::pool_allocate(created, 64, 0);
  EXPECT_TRUE(all_bytes(filled, 64, 0));  // a pool of the zero kind
  // This block is deliberately left unfreed, so that destruction has two live blocks to release.
  tsdlx::pool_allocate(created, 64, 0);
  EXPECT_EQ(tsdlx::destroy_pool(created), 0);  // its live blocks go with it
  // The comparison is with plain zero because every block of this test has been released by now.
  EXPECT_EQ(host.pools().live_bytes(), 0);

  host.pools().fail_at(2);
  void* first = tsdlx::pool_allocate(work, 8, 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(tsdlx::pool_allocate(work, 8, 0), nullptr);
  tsdlx::pool_free(work, first, 8, 0);
  // The one fault is still that of the wrong pool; an injected failure is not counted as misuse.
  EXPECT_EQ(host.faults().size(), 1u);
}

}  // namespace
