// The host stand-in: a complete host context for the engine module, with checked memory
// pools, a message catalogue, an in-memory log and every service group filled. One host is
// current at a time; the services, being plain C entry points, reach it through current().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_context.h"
#include "host/service_groups.h"
#include "standin/host/pools.h"

namespace standin {

// Every group table of the host, filled by the service families.
struct service_tables {
  tsdlx::core_services core{};
  tsdlx::text_services text{};
  tsdlx::runtime_services runtime{};
  tsdlx::statement_services statement{};
  tsdlx::library_services library{};
  tsdlx::date_services date{};
  tsdlx::diagnostic_services diagnostic{};
  tsdlx::data_set_services data_set{};
};

enum class severity { note, warning, error };

struct issued_message {
  int table;
  int number;
  severity level;
  bool known;                     // false: the catalogue has no such message
  std::vector<std::string> args;  // each argument as text
  std::string text;               // the line written to the log
};

class host {
 public:
  // Checked pools by default; pool_checking::off gives plain ones (see pools.h).
  explicit host(pool_checking checking = pool_checking::on);
  ~host();
  host(const host&) = delete;
  host& operator=(const host&) = delete;

  // The current host; aborts when there is none (a service called with no host is a bug).
  static host& current();
  static host* current_or_null();

  tsdlx::host_context* context() { return &context_; }
  service_tables& tables() { return tables_; }

  // ---- Log ----
  void log(std::string line);
  const std::vector<std::string>& log_lines() const { return log_; }
  bool log_contains(std::string_view fragment) const;
  void clear_log() { log_.clear(); }
  void set_echo(bool on) { echo_ = on; }  // also write each log line to standard error

  // ---- Messages issued through issue_message ----
  const std::vector<issued_message>& messages() const { return messages_; }
  void record_message(issued_message message);
  // Numbers of the messages of one table, in order.
  std::vector<int> message_numbers(int table = 736) const;
  void clear_messages() { messages_.clear(); }

  // ---- Contract faults seen by the host (pool misuse, bad service arguments, ...) ----
  void fault(std::string description);
  const std::vector<std::string>& faults() const { return faults_; }
  void clear_faults() { faults_.clear(); }

  // ---- Pools ----
  pool_registry& pools() { return pools_; }
  checked_pool* task_pool() { return task_pool_; }
  checked_pool* engine_pool() { return engine_pool_; }
  checked_pool* work_pool() { return work_pool_; }

  // The host's extension object, through which host extensions are attached.
  void* extension_object() { return &extension_object_; }

  // ---- System options ----
  // Any thread may read the options while another sets them. Every set or clear counts as a
  // change, counted after the new value is in place.
  void set_system_option(const std::string& name, const std::string& value);
  void clear_system_option(const std::string& name);
  // Copies the option's value into `value` (room for `size` bytes, the copy cut to size - 1 and
  // ended by a NUL) and answers its whole length; -1 when the option is not set.
  std::int64_t copy_system_option(std::string_view name, char* value, std::int64_t size) const;
  // How many times a system option has been set or cleared in this host.
  std::uint64_t system_option_changes() const { return option_changes_.load(std::memory_order_acquire); }
  // Whether get_system_option answers the count of option changes (it does unless told not
  // to, to act as a host that keeps no count).
  void answer_option_changes(bool on) { answers_option_changes_.store(on, std::memory_order_relaxed); }
  bool answers_option_changes() const { return answers_option_changes_.load(std::memory_order_relaxed); }
  // How many times the value of the option has been asked for through copy_system_option.
  std::int64_t system_option_reads(std::string_view name) const;

  // Per-family state that a service family keeps with the host (files, tokens, ...), created
  // on first use and destroyed with the host. Each thread remembers the state it found last,
  // with the serial number of its host, so that a later call from the same host takes it
  // without the lock; a serial is never given to two hosts, so a remembered state is never
  // one of a host that has gone.
  template <typename T>
  T& family_state() {
    struct remembered {
      std::uint64_t serial;
      T* state;
    };
    thread_local remembered last{0, nullptr};
    if (last.serial == serial_) return *last.state;
    const std::lock_guard lock(state_mutex_);
    auto& slot = family_states_[family_key<T>()];
    if (!slot) slot = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
    last = {serial_, static_cast<T*>(slot.get())};
    return *last.state;
  }

 private:
  template <typename T>
  static const void* family_key() {
    static const char key = 0;
    return &key;
  }

  tsdlx::host_context context_{};
  service_tables tables_{};
  std::vector<const void*> group_table_list_;
  std::vector<std::uint8_t> in_use_marks_;
  tsdlx::encoding_record encoding_{};
  tsdlx::file_services_record file_services_{};
  int file_services_handle_ = 0;
  pool_registry pools_;
  checked_pool* task_pool_ = nullptr;
  checked_pool* engine_pool_ = nullptr;
  checked_pool* work_pool_ = nullptr;
  std::vector<std::string> log_;
  std::vector<issued_message> messages_;
  std::vector<std::string> faults_;
  std::map<std::string, std::string, std::less<>> options_;
  mutable std::mutex options_mutex_;
  mutable std::map<std::string, std::int64_t, std::less<>> option_reads_;
  std::atomic<std::uint64_t> option_changes_{0};
  std::atomic<bool> answers_option_changes_{true};
  const std::uint64_t serial_;  // this host's number, never given to another host
  std::map<const void*, std::shared_ptr<void>> family_states_;
  // The log, the messages, the faults and the family states may be reached from several
  // threads of the host at once.
  std::recursive_mutex log_mutex_;
  std::mutex state_mutex_;
  std::uint8_t extension_object_ = 0;  // the host's extension object: its address is its identity
  bool echo_ = false;
  host* previous_ = nullptr;
};

}  // namespace standin
