/*
 * Sets up a host, makes it current and keeps what services record in it. The constructor makes
 * three pools, has the service families fill the tables, aborts on an entry left null, and then
 * points the context at the finished tables. Hosts nest like a stack: each remembers the one that
 * was current before it, so they are to be destroyed in reverse order. Log, messages and faults
 * are written under one recursive lock; options have their own lock and a change counter that is
 * read without it.
 */
#include "standin/host/host_standin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin/host/service_families.h"

namespace standin {
namespace {

host* g_current = nullptr;
// Starts at 1 because a thread that has not yet looked up a family state remembers serial 0, which
// must match no host.
std::atomic<std::uint64_t> g_next_serial{1};

// Every entry of a group table is a pointer; a null one is a family that forgot an entry.
template <typename Table>
void require_filled(const Table& table, const char* group) {
  static_assert(sizeof(Table) % sizeof(void*) == 0);
  void* entries[sizeof(Table) / sizeof(void*)];
  // Copying the bytes lets one loop test entries of any pointer type. The number printed on
  // failure is the entry's position counted from 0.
  std::memcpy(entries, &table, sizeof(Table));
  for (std::size_t i = 0; i < sizeof(Table) / sizeof(void*); ++i) {
    if (!entries[i]) {
      std::fprintf(stderr, "host stand-in: entry %zu of the %s services is not filled\n", i, group);
      std::abort();
    }
  }
}

}  // namespace

// Leaves both an error line in the log and a fault, then returns to its caller; only a call with
// no current host aborts.
void report_missing_service(const char* name) {
  host& h = host::current();
  h.log(std::string("ERROR: Host service ") + name + " is not provided by this host.");
  h.fault(std::string("missing host service called: ") + name);
}

host::host(pool_checking checking)
    : pools_(*this, checking), serial_(g_next_serial.fetch_add(1, std::memory_order_relaxed)) {
  previous_ = g_current;
  g_current = this;

  // create_unchecked counts no allocation attempt, so these pools neither meet an injected failure
  // nor shift the numbering of later attempts.
  task_pool_ = pools_.create_unchecked("task", false);
  engine_pool_ = pools_.create_unchecked("engine", false);
  work_pool_ = pools_.create_unchecked("work", false);

  install_runtime_services(tables_);
  install_core_services(tables_);
  install_file_services(tables_);
  install_statement_services(tables_);
  install_library_services(tables_);
  install_date_services(tables_);
  install_data_set_services(tables_);
  install_registry_services(tables_);
  // The check waits until the last family has run, because families and tables do not match one to
  // one: the library family, for example, leaves describe_variable to another.
  require_filled(tables_.core, "core");
  require_filled(tables_.text, "text");
  require_filled(tables_.runtime, "runtime");
  require_filled(tables_.statement, "statement");
  require_filled(tables_.library, "library");
  require_filled(tables_.date, "date");
  require_filled(tables_.diagnostic, "diagnostic");
  require_filled(tables_.data_set, "data set");

  // A group without a table here stays null. The context keeps the data() pointers of this vector
  // and of in_use_marks_, so neither may be resized afterwards.
  group_table_list_.assign(tsdlx::group_count, nullptr);
  group_table_list_[tsdlx::group_core] = &tables_.core;
  group_table_list_[tsdlx::group_text] = &tables_.text;
  group_table_list_[tsdlx::group_runtime] = &tables_.runtime;
  group_table_list_[tsdlx::group_statement] = &tables_.statement;
  group_table_list_[tsdlx::group_library] = &tables_.library;
  group_table_list_[tsdlx::group_date] = &tables_.date;
  group_table_list_[tsdlx::group_diagnostic] = &tables_.diagnostic;
  group_table_list_[tsdlx::group_data_set] = &tables_.data_set;
  in_use_marks_.assign(tsdlx::group_count, 0);

  file_services_.handle = &file_services_handle_;
  context_.group_tables = group_table_list_.data();
  context_.in_use_marks = in_use_marks_.data();
  context_.task_record = nullptr;
  context_.task_pool = task_pool_;
  context_.engine_pool = engine_pool_;
  context_.work_pool = work_pool_;
  context_.encoding = &encoding_;
  context_.file_services = &file_services_;
  context_.extension_object = &extension_object_;
}

host::~host() {
  // Destroyed by hand while this host is still current and its pools still exist, so that a
  // state's destructor can use both.
  family_states_.clear();
  if (g_current == this) g_current = previous_;
}

host& host::current() {
  if (!g_current) {
    std::fprintf(stderr, "host stand-in: a host service was called with no host current\n");
    std::abort();
  }
  return *g_current;
}

host* host::current_or_null() { return g_current; }

void host::log(std::string line) {
  const std::lock_guard lock(log_mutex_);
  if (echo_) std::fprintf(stderr, "%s\n", line.c_str());
  log_.push_back(std::move(line));
}

bool host::log_contains(std::string_view fragment) const {
  for (const auto& line : log_)
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

void host::record_message(issued_message message) {
  // log() takes the same mutex again, which works only because it is recursive. Holding it
  // throughout keeps log lines and messages in the same order across threads.
  const std::lock_guard lock(log_mutex_);
  log(message.text);
  messages_.push_back(std::move(message));
}

std::vector<int> host::message_numbers(int table) const {
  std::vector<int> numbers;
  for (const auto& m : messages_)
    if (m.table == table) numbers.push_back(m.number);
  return numbers;
}

void host::fault(std::string description) {
  const std::lock_guard lock(log_mutex_);
  if (echo_) std::fprintf(stderr, "host stand-in fault: %s\n", description.c_str());
  faults_.push_back(std::move(description));
}

void host::set_system_option(const std::string& name, const std::string& value) {
  {
    const std::lock_guard lock(options_mutex_);
    options_[name] = value;
  }
  // Counted after the value is stored, with release order: a reader that sees the new count also
  // finds the new value, or a later one.
  option_changes_.fetch_add(1, std::memory_order_release);
}

void host::clear_system_option(const std::string& name) {
  {
    const std::lock_guard lock(options_mutex_);
    options_.erase(name);
  }
  // Counts as a change even when the option was not set.
  option_changes_.fetch_add(1, std::memory_order_release);
}

std::int64_t host::copy_system_option(std::string_view name, char* value, std::int64_t size) const {
  const std::lock_guard lock(options_mutex_);
  // The request is counted before the option is looked up, so asking for an unset option counts
  // too.
  auto read = option_reads_.find(name);
  if (read == option_reads_.end()) read = option_reads_.emplace(std::string(name), 0).first;
  ++read->second;
  auto it = options_.find(name);
  if (it == options_.end()) return -1;
  const auto length = static_cast<std::int64_t>(it->second.size());
  if (value && size > 0) {
    // With the value "YES" and size 3, two characters and the NUL are copied and 3 is returned; a
    // result not below size therefore means the copy was cut. A null buffer or size 0 just asks
    // for the length.
    const std::int64_t copied = std::min(length, size - 1);
    std::memcpy(value, it->second.data(), static_cast<std::size_t>(copied));
    value[copied] = '\0';
  }
  return length;
}

std::int64_t host::system_option_reads(std::string_view name) const {
  const std::lock_guard lock(options_mutex_);
  auto it = option_reads_.find(name);
  return it == option_reads_.end() ? 0 : it->second;
}

}  // namespace standin
