/*
 * Plays a scripted engine for the shell tests: plain functions fill a routine table, log their
 * calls as text and answer from the data and status codes a test has set. They receive no pointer
 * to the test, so they reach it through file-level pointers that the constructors set and the
 * destructors clear, which allows one engine and one pool counter at a time. Opening a member
 * resets its position; reading, noting and pointing then work on that position, kept per member
 * record. The fixture joins these parts to the host by building a driver that calls
 * construct_shell.
 */
#include "tests/shell/test_engine.h"

#include "tests/support/failure_sweep.h"

#include <cstring>

namespace shell_test {
namespace {

// Borrowed, not owned: it points at the live test_engine and is null between tests.
test_engine* g_engine = nullptr;
pool_counter* g_counter = nullptr;
// Only its address matters. t_engasg hands it out as the library state, and later calls compare
// against it to prove that the shell passed the same pointer back.
int g_library_state = 0;

// Pads with blanks to 8 characters and ends with a NUL at index 8, while the length leaves out the
// padding. "ABC" is stored with five blanks and length 3; a longer name is cut to 8.
void put_name(tsdlx::member_record* m, const std::string& name) {
  std::memset(m->name_storage, ' ', 8);
  std::memcpy(m->name_storage, name.data(), std::min<std::size_t>(name.size(), 8));
  m->name_storage[8] = '\0';
  m->member_name_length = static_cast<std::int32_t>(std::min<std::size_t>(name.size(), 8));
}

// The message length includes the closing NUL, so a text of 7 characters gives 8. The code is
// returned unchanged whether or not there was a message to copy.
std::int32_t answer_with_message(tsdlx::member_record* m, std::int32_t code) {
  test_engine& e = engine();
  if (!e.message.empty() && m->message_area) {
    std::memcpy(m->message_area, e.message.c_str(), e.message.size() + 1);
    m->message_length = static_cast<std::int16_t>(e.message.size() + 1);
  }
  return code;
}

void fill_member(tsdlx::member_record* m) {
  test_engine& e = engine();
  m->nobs = e.nobs;
  m->nobs_copy = e.nobs;
  m->nvars = static_cast<std::int32_t>(e.variables.size());
  m->cleared = 0;
  // Points into the engine's own string, so the label must not be changed while a member is open.
  // Its length leaves out the NUL, unlike the message length.
  m->label = e.label.c_str();
  m->label_length = static_cast<std::int16_t>(e.label.size());
  m->creation_stamp = 100.0;
  m->modification_stamp = 200.0;
}

// Mode 1 starts a walk through the directory, mode 2 steps to the next name, and other modes leave
// the name as the caller set it. With two names, mode 1 gives the first, mode 2 the second, and
// another mode 2 answers status_no_more.
std::int32_t t_engopn(tsdlx::member_record* m, std::int32_t mode, void*, void*) {
  test_engine& e = engine();
  e.calls.push_back("ENGOPN " + std::to_string(mode));
  // The scripted answer comes after the call is logged but before any position is touched, so a
  // refused open still shows up in calls.
  if (e.open_answer) return answer_with_message(m, e.open_answer);
  auto& data = e.members[m];
  if (mode == 1) {
    data.list_index = 0;
    if (e.directory.empty()) return tsdlx::status_no_more;
    put_name(m, e.directory[0]);
  } else if (mode == 2) {
    if (++data.list_index >= static_cast<int>(e.directory.size())) return tsdlx::status_no_more;
    put_name(m, e.directory[static_cast<std::size_t>(data.list_index)]);
  }
  data.next = 0;
  // Here -1 means that no record has been read yet; t_engpnt relies on it.
  data.current = -1;
  fill_member(m);
  return 0;
}

std::int32_t t_engcls(tsdlx::member_record*, std::int32_t w, std::int32_t mode, void*) {
  engine().calls.push_back("ENGCLS " + std::to_string(w) + " " + std::to_string(mode));
  return 0;
}

// Needs the variable count that fill_member set at open, and descriptors the shell has already
// prepared. Every variable is an 8-byte number: the third gets offset 16 and number 3, and three
// variables make a record of 24 bytes.
std::int32_t t_engnam(tsdlx::member_record* m, void* name_list) {
  test_engine& e = engine();
  e.calls.push_back("ENGNAM");
  if (!name_list) ADD_FAILURE() << "ENGNAM got no name list";
  if (e.engnam_answer) return answer_with_message(m, e.engnam_answer);
  for (std::int32_t i = 0; i < m->nvars; ++i) {
    tsdlx::variable_descriptor* d = m->descriptors[i];
    // Reports the fault and returns at once, because going on would write through a null
    // descriptor.
    if (!d || !d->format_name || !d->informat_name) {
      ADD_FAILURE() << "descriptor " << i << " is not prepared";
      return tsdlx::status_no_memory;
    }
    const std::string& name = e.variables[static_cast<std::size_t>(i)];
    // The descriptor borrows the engine's string, so the variable list must stay unchanged while
    // descriptors are in use.
    d->name = const_cast<char*>(name.c_str());
    d->name_length = static_cast<std::int16_t>(name.size());
    d->label = const_cast<char*>(name.c_str());
    d->label_length = static_cast<std::int16_t>(name.size());
    d->offset = 8 * i;
    d->length = 8;
    d->type = 1;
    d->number = i + 1;
  }
  m->record_length = 8 * m->nvars;
  return 0;
}

// Record i holds, for variable j, the value 100 * (i + 1) + j.
std::int32_t t_engred(tsdlx::member_record* m, void** record_pointer) {
  test_engine& e = engine();
  e.calls.push_back("ENGRED");
  auto& data = e.members[m];
  *record_pointer = m->record_buffer;
  // Past the end neither position moves, so further reads give the same answer and the last record
  // stays current. With two records, the third read leaves current at 1.
  if (data.next >= e.nobs) return tsdlx::status_no_more;
  auto* values = static_cast<double*>(m->record_buffer);
  for (std::int32_t j = 0; j < m->nvars; ++j) values[j] = 100.0 * (data.next + 1) + j;
  data.current = data.next++;
  return 0;
}

std::int32_t t_engnot(tsdlx::member_record* m, void* note) {
  test_engine& e = engine();
  e.calls.push_back("ENGNOT");
  // Fills the 8 bytes that test_descriptor announces as the note length; the second word is the
  // record number.
  const std::int32_t words[2] = {0, e.members[m].current};
  std::memcpy(note, words, 8);
  return 0;
}

std::int32_t t_engpnt(tsdlx::member_record* m, const void* request) {
  test_engine& e = engine();
  const auto* p = static_cast<const tsdlx::point_request*>(request);
  // A zero code is logged as the digit 0, since as a character it would put a NUL into the log
  // text.
  e.calls.push_back(std::string("ENGPNT ") + (p->code ? std::string(1, static_cast<char>(p->code)) : "0"));
  auto& data = e.members[m];
  // The cases move only next; current follows at the next read. Two point_previous requests with
  // no read between them therefore lead to the same record.
  switch (p->code) {
    case tsdlx::point_rewind: data.next = 0; return 0;
    // Before the first read current is -1, which is raised to 0 so that the next read starts at
    // the first record.
    case tsdlx::point_current: data.next = std::max(data.current, 0); return 0;
    case tsdlx::point_previous:
      // Covers both the first record and a member not yet read. From current 3, the next read
      // would return record 2.
      if (data.current <= 0) return tsdlx::status_no_previous;
      data.next = data.current - 1;
      return 0;
    case tsdlx::point_to_note: data.next = p->position; return 0;
    default: return tsdlx::status_bad_point;
  }
}

std::int32_t t_member_exists(void* state, void* query) {
  test_engine& e = engine();
  e.calls.push_back("member_exists");
  if (state != &g_library_state) ADD_FAILURE() << "member_exists got another library state";
  const auto* q = static_cast<const tsdlx::member_query*>(query);
  // Built from the given length and compared in full, so blanks counted in that length would
  // prevent a match.
  const std::string name(q->name.text, static_cast<std::size_t>(q->name.length));
  for (const auto& n : e.directory)
    if (n == name) return 0;
  return 0x00403809;
}

std::int32_t t_engasg(void* user_area, void** state, void* record, char** path, std::int32_t* path_length,
                      std::int32_t numeric_count, char** numeric_names, double** numeric_values,
                      std::int32_t character_count, char** character_names, char** character_values) {
  test_engine& e = engine();
  e.calls.push_back("ENGASG");
  if (!user_area || !record) ADD_FAILURE() << "ENGASG without user area or library record";
  e.assigned_path = std::string(*path, static_cast<std::size_t>(*path_length));
  // The path must be followed by two NULs just past its stated length, and both positions are
  // checked here.
  if ((*path)[*path_length] != '\0' || (*path)[*path_length + 1] != '\0') ADD_FAILURE() << "path without two NULs";
  e.numeric_count = numeric_count;
  e.character_count = character_count;
  // Clears what an earlier assignment left, so a test sees only the options of the latest one,
  // numeric options first.
  e.options.clear();
  for (std::int32_t i = 0; i < numeric_count; ++i)
    e.options.push_back({numeric_names[i], "", *numeric_values[i], true});
  for (std::int32_t i = 0; i < character_count; ++i)
    e.options.push_back({character_names[i], character_values[i], 0, false});
  *state = &g_library_state;
  return e.engasg_answer;
}

std::int32_t t_engdas(void*, void* state) {
  // A wrong state is logged as a different text, so called("ENGDAS") fails for it, although
  // count("ENGDAS") still includes it.
  engine().calls.push_back(state == &g_library_state ? "ENGDAS" : "ENGDAS ?");
  return 0;
}

std::int32_t t_engtrm(void*, void*, void*) {
  engine().calls.push_back("ENGTRM");
  return 0;
}

tsdlx::memory_pool* counting_create(std::int64_t size, std::uint32_t kind) {
  tsdlx::memory_pool* pool = g_counter->create(size, kind);
  // A failed creation is not counted, because nothing would ever destroy it.
  if (pool) ++g_counter->created;
  return pool;
}

std::int32_t counting_destroy(tsdlx::memory_pool* pool) {
  ++g_counter->destroyed;
  return g_counter->destroy(pool);
}

}  // namespace

test_engine::test_engine() { g_engine = this; }
test_engine::~test_engine() { g_engine = nullptr; }

// Compares the whole text, arguments included: "ENGOPN 1" is found, but "ENGOPN" alone is not. Use
// count() to match by prefix.
bool test_engine::called(const std::string& call) const {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

int test_engine::count(const std::string& prefix) const {
  int n = 0;
  for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

test_engine& engine() {
  // Stops at once when a routine runs with no live test_engine, instead of following a null
  // pointer.
  if (!g_engine) std::abort();
  return *g_engine;
}

// The write routines stay null, so a test that turns on the write flag must add engdfv and engwrt
// itself.
tsdlx::routine_table full_routines() {
  tsdlx::routine_table r{};
  r.engopn = t_engopn;
  r.engcls = t_engcls;
  r.engnam = t_engnam;
  r.engred = t_engred;
  r.member_exists = t_member_exists;
  r.engnot = t_engnot;
  r.engpnt = t_engpnt;
  r.engasg = t_engasg;
  r.engdas = t_engdas;
  r.engtrm = t_engtrm;
  return r;
}

// Flags not set here are 0, which describes an engine that reads, positions, notes and assigns
// libraries but does not write.
tsdlx::engine_descriptor test_descriptor(tsdlx::routine_table* routines) {
  tsdlx::engine_descriptor d{};
  d.routines = routines;
  d.version_tag[0] = 'V';
  d.version_tag[1] = '8';
  d.one = 1;
  d.read_flag = 1;
  d.positioning_flag = 1;
  d.library_flag = 1;
  d.note_flag = 1;
  d.note_length = 8;
  // Copies exactly 8 characters, the last a blank, and no NUL.
  std::memcpy(d.engine_name, "TESTENG ", 8);
  return d;
}

// Saves the host's functions before replacing them, since the counting versions call on to the
// saved ones.
pool_counter::pool_counter(standin::host& h) : host(h) {
  create = h.tables().runtime.create_pool;
  destroy = h.tables().runtime.destroy_pool;
  h.tables().runtime.create_pool = counting_create;
  h.tables().runtime.destroy_pool = counting_destroy;
  g_counter = this;
}

pool_counter::~pool_counter() {
  host.tables().runtime.create_pool = create;
  host.tables().runtime.destroy_pool = destroy;
  g_counter = nullptr;
}

// Runs the module's entry with the host's context before any test body, so it precedes every
// start().
shell_fixture::shell_fixture() { mcn_main(host.context(), nullptr); }

// The tables are read inside this call, so a test must finish editing routines and descriptor
// first.
tsdlx::status shell_fixture::start() {
  driver = std::make_unique<standin::driver>(host);
  return driver->initialise([this](tsdlx::engine_init_request* request) {
    descriptor.routines = &routines;
    tsdlx::construct_shell(request, &routines, &descriptor);
  });
}

standin::library* shell_fixture::assign(const std::string& options, const std::string& libref) {
  return driver->assign(libref, "/data/lib", options);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; the member is
// returned even when a step failed.
std::unique_ptr<standin::member> shell_fixture::open_described(standin::library* lib, const std::string& name) {
  auto m = driver->open(lib, name);
  EXPECT_EQ(m->open_status(), 0);
  EXPECT_EQ(m->describe(), tsdlx::status_described);
  return m;
}

void shell_fixture::expect_no_faults() const {
  for (const auto& f : host.faults()) ADD_FAILURE() << "host fault: " << f;
}

void for_each_allocation_failure(standin::host& h, const std::function<tsdlx::status()>& attempt,
                                 const std::function<void(int, tsdlx::status)>& check) {
  tsdlx_test::sweep_allocation_failures(h.pools(), attempt,
                                        [&](std::uint64_t n, tsdlx::status code) { check(static_cast<int>(n), code); });
}

}  // namespace shell_test
