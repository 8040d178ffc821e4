// tsdlx._native: the Python face of the engine session. It hands Python the member's columns
// as numpy arrays filled in C++, the log lines and faults of the host, and the live blocks of
// its pools; everything else (options, frames, messages) is the Python package's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "column_copy.h"
#include "engine_session.h"

namespace py = pybind11;

namespace tsdlxpy {
namespace {

constexpr std::int32_t numeric_type = 1;
constexpr std::int32_t character_type = 2;

// Text from the engine, which copies the bytes of the database: UTF-8 in practice, and
// anything else is shown with replacement characters rather than refused.
py::str decoded(const std::string& text) {
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  // Malformed bytes are replaced, so null means some other failure, for which Python has already
  // set the exception.
  if (!s) throw py::error_already_set();
  // The decoder returns a new reference; stealing it hands over ownership without a second count,
  // which would leak the string.
  return py::reinterpret_steal<py::str>(s);
}

// A name from the file system (a member listed from a file name): decoded the way the file
// system's own interface decodes names, undecodable bytes as surrogate escapes, so that no
// name is lost and os.fsencode gives its bytes back.
py::str file_system_name(const std::string& name) {
  PyObject* s = PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}


// The keys and fixed texts of the dicts a read answers, made once: interned, so that every
// dict shares them and no key is made or hashed again for each of a member's variables. They
// live as long as the interpreter (they are never released: the module cannot be unloaded).
struct result_keys {
  PyObject* name;
  PyObject* type;
  PyObject* length;
  PyObject* label;
  PyObject* format;
  PyObject* numeric;    // the type of a numeric variable
  PyObject* character;  // the type of a character variable
  PyObject* empty;
};

const result_keys& keys() {
  static const result_keys made = [] {
    const auto interned = [](const char* text) {
      PyObject* s = PyUnicode_InternFromString(text);
      if (!s) throw py::error_already_set();
      return s;
    };
    return result_keys{.name = interned("name"),
                       .type = interned("type"),
                       .length = interned("length"),
                       .label = interned("label"),
                       .format = interned("format"),
                       .numeric = interned("num"),
                       .character = interned("char"),
                       .empty = interned("")};
  }();
  return made;
}

// d[key] = value, keeping the caller's references.
void set_item(const py::dict& d, py::handle key, py::handle value) {
  if (PyDict_SetItem(d.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

// The owner of a column block handed to numpy: a capsule of the block, with the number of
// cells it was allocated with (which its release needs) as the capsule's context.
py::capsule column_owner(double* cells, std::size_t allocated) {
  PyObject* capsule = PyCapsule_New(cells, nullptr, [](PyObject* self) {
    void* memory = PyCapsule_GetPointer(self, nullptr);
    const auto count = reinterpret_cast<std::uintptr_t>(PyCapsule_GetContext(self));
    release_column_memory(static_cast<double*>(memory), static_cast<std::size_t>(count));
  });
  if (!capsule) {
    release_column_memory(cells, allocated);
    throw py::error_already_set();
  }
  if (PyCapsule_SetContext(capsule, reinterpret_cast<void*>(static_cast<std::uintptr_t>(allocated))) != 0) {
    Py_DECREF(capsule);  // its destructor releases the block (with a count of 0: given back)
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::capsule>(capsule);
}

// Collects one member without touching Python: its numeric variables written straight into
// one column block, its character variables as texts. It runs while the interpreter lock is
// released; result() makes the Python objects once the lock is held again.
//
// With `chunk_rows` > 0 it hands `on_chunk` the result of every `chunk_rows` observations (and
// of the rest at the end), taking the interpreter lock for that moment only, and keeps none of
// them.
class column_sink : public record_sink {
 public:
  column_sink() = default;
  column_sink(std::size_t chunk_rows, py::function on_chunk) : chunk_rows_(chunk_rows), on_chunk_(std::move(on_chunk)) {}

  void begin(std::vector<variable>&& variables, std::int64_t announced,
             const standin::member_description& member) override {
    variables_ = std::move(variables);
    frequency_ = member.frequency;
    interval_ = member.interval;
    label_ = member.label;
    creation_stamp_ = member.creation_stamp;
    modification_stamp_ = member.modification_stamp;
    for (std::size_t i = 0; i < variables_.size(); ++i) {
      const variable& v = variables_[i];
      if (v.type == numeric_type && v.length == 8) {
        numeric_.push_back(i);
        offsets_.push_back(v.offset);
      } else if (v.type == character_type && v.length > 0) {
        character_.push_back(i);
      }
    }
    texts_.resize(character_.size());
    std::int64_t rows = std::max<std::int64_t>(announced, 0);
    if (limit_ >= 0) rows = std::min(rows, limit_);
    if (chunk_rows_) rows = std::min<std::int64_t>(rows, static_cast<std::int64_t>(chunk_rows_));
    block_.reserve(numeric_.size(), static_cast<std::size_t>(rows));
  }

  void record(const char* bytes, std::int32_t) override {
    block_.append(bytes, offsets_);
    for (std::size_t t = 0; t < character_.size(); ++t) {
      const variable& v = variables_[character_[t]];
      texts_[t].push_back(standin::trimmed(std::string_view(bytes + v.offset, static_cast<std::size_t>(v.length))));
    }
    ++rows_;
    if (chunk_rows_ && rows_ == chunk_rows_) hand_over_chunk();
  }

  void end() override {
    if (chunk_rows_) {
      // The rest, and for a member without observations one empty chunk that shows its columns.
      if (rows_ || !chunks_) hand_over_chunk();
      return;
    }
    block_.trim();
  }

  void limit(std::int64_t rows) { limit_ = rows; }

  // The member as Python objects; the numeric block becomes the numpy array's own memory
  // (shape columns x observations, C order), without a copy. Needs the interpreter lock.
  py::dict result() {
    const result_keys& key = keys();
    // Each variable as the frame's attrs describe it (name, type, length, label, format).
    const std::size_t count = variables_.size();
    py::list described(static_cast<py::ssize_t>(count));
    py::dict labels;  // name to label of every variable with a place in the record
    std::vector<py::str> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const variable& v = variables_[i];
      py::str name = decoded(v.name);
      const py::str label = decoded(v.label);
      py::dict a;
      set_item(a, key.name, name);
      set_item(a, key.type, v.type == character_type ? key.character : key.numeric);
      set_item(a, key.length, py::int_(v.length));
      set_item(a, key.label, label);
      if (v.format.empty())
        set_item(a, key.format, key.empty);
      else
        set_item(a, key.format, decoded(v.format));
      PyList_SET_ITEM(described.ptr(), static_cast<py::ssize_t>(i), a.release().ptr());
      if (v.length > 0) set_item(labels, name, label);
      names.push_back(std::move(name));
    }
    // The numeric variables' names, and the labels of those after the first (the series of a
    // data member, whose first numeric variable is its DATE) in their order.
    py::list numeric_names(static_cast<py::ssize_t>(numeric_.size()));
    py::dict series_labels;
    for (std::size_t k = 0; k < numeric_.size(); ++k) {
      const py::str& name = names[numeric_[k]];
      PyList_SET_ITEM(numeric_names.ptr(), static_cast<py::ssize_t>(k), name.inc_ref().ptr());
      if (k == 0) continue;
      PyObject* label = PyDict_GetItemWithError(labels.ptr(), name.ptr());  // borrowed
      if (!label && PyErr_Occurred()) throw py::error_already_set();
      set_item(series_labels, name, label ? label : key.empty);
    }
    py::list text_names;
    py::list text_columns;
    for (std::size_t t = 0; t < character_.size(); ++t) {
      text_names.append(names[character_[t]]);
      py::list column(static_cast<py::ssize_t>(texts_[t].size()));
      for (std::size_t r = 0; r < texts_[t].size(); ++r)
        PyList_SET_ITEM(column.ptr(), static_cast<py::ssize_t>(r), decoded(texts_[t][r]).release().ptr());
      text_columns.append(column);
    }
    const std::size_t columns = block_.columns();
    const std::size_t rows = block_.rows();
    // The capsule owns the block from here; its context holds the block's size for its release.
    const std::size_t allocated = block_.allocated();
    double* cells = block_.release();
    py::capsule owner = column_owner(cells, allocated);
    py::array_t<double> numeric({columns, rows},
                                {static_cast<py::ssize_t>(rows * sizeof(double)), static_cast<py::ssize_t>(sizeof(double))},
                                cells, owner);
    py::dict out;
    out["described"] = described;
    out["labels"] = labels;
    out["series_labels"] = series_labels;
    out["observations"] = rows;
    out["numeric_names"] = numeric_names;
    out["numeric"] = numeric;
    out["text_names"] = text_names;
    out["text"] = text_columns;
    // The member's frequency as the engine answered it (None when it did not say).
    out["frequency"] = frequency_.empty() ? py::object(py::none()) : py::object(decoded(frequency_));
    out["interval"] = interval_.empty() ? py::object(py::none()) : py::object(decoded(interval_));
    // The member's label and stamps (a host date and a host datetime; NaN when unknown).
    out["label"] = decoded(label_);
    out["creation_stamp"] = creation_stamp_;
    out["modification_stamp"] = modification_stamp_;
    out["first_row"] = first_row_;
    return out;
  }

 private:
  // Hands the rows read so far over as one chunk and starts the next one in a block of its own
  // (the chunk handed over owns the old block).
  void hand_over_chunk() {
    py::gil_scoped_acquire with_lock;
    block_.trim();
    on_chunk_(result());
    first_row_ += rows_;
    ++chunks_;
    rows_ = 0;
    for (auto& column : texts_) column.clear();
    block_.reserve(numeric_.size(), chunk_rows_);
  }

  std::vector<variable> variables_;
  std::string frequency_;
  std::string interval_;
  std::string label_;
  double creation_stamp_ = 0.0;
  double modification_stamp_ = 0.0;
  std::size_t chunk_rows_ = 0;
  py::function on_chunk_;
  std::size_t rows_ = 0;       // observations in the chunk under way
  std::size_t chunks_ = 0;     // chunks handed over
  std::size_t first_row_ = 0;  // the observation the chunk under way begins with
  std::vector<std::size_t> numeric_;
  std::vector<std::int32_t> offsets_;
  std::vector<std::size_t> character_;
  std::vector<std::vector<std::string>> texts_;
  column_block block_;
  std::int64_t limit_ = -1;
};

// Receives a member's records and keeps only a count and the sum of each record's first
// value: the engine's own work behind a read, for the benchmark.
class counting_sink : public record_sink {
 public:
  void begin(std::vector<variable>&&, std::int64_t, const standin::member_description&) override {}
  void record(const char* bytes, std::int32_t length) override {
    if (length >= static_cast<std::int32_t>(sizeof(double))) {
      double first;
      std::memcpy(&first, bytes, sizeof first);
      checksum += first;
    }
    ++count;
  }
  void end() override {}

  std::int64_t count = 0;
  double checksum = 0;
};

// Runs `work` on the session with the interpreter lock released, so that other Python threads
// run meanwhile, and with the session's own lock held, so that two threads never drive the
// engine at once. The interpreter lock is always released before the session's lock is taken,
// and never taken while it is held.
template <typename Work>
auto unlocked(engine_session& s, Work&& work) {
  py::gil_scoped_release interpreter;
  const std::lock_guard<std::mutex> session(s.mutex());
  return work();
}

}  // namespace
}  // namespace tsdlxpy

PYBIND11_MODULE(_native, m) {
  using tsdlxpy::engine_session;
  using tsdlxpy::unlocked;
  m.doc() = "The engine session behind the tsdlx package (internal).";

  static py::exception<tsdlxpy::engine_failure> failure(m, "Failure");
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const tsdlxpy::engine_failure& e) {
      py::tuple args = py::make_tuple(tsdlxpy::decoded(e.what()), e.code());
      PyErr_SetObject(failure.ptr(), args.ptr());
    }
  });

  m.def(
      "find_module",
      [](const std::string& anchor) {
        const standin::module_search found = standin::find_module({}, std::filesystem::path(anchor), standin::client_layout::python_package);
        py::list looked;
        for (const std::string& place : found.looked) looked.append(tsdlxpy::file_system_name(place));
        return py::make_tuple(found.path.empty() ? py::object(py::none()) : py::object(tsdlxpy::file_system_name(found.path)),
                              found.given, found.exists, looked);
      },
      py::arg("anchor"),
      "Where the engine module is, from TSDLX_MODULE or the places beside `anchor`: (path or None, "
      "given by TSDLX_MODULE, exists, places looked at).");

  m.attr("MODULE_FILE") = standin::module_file_name;
  m.def(
      "plain_member_name", [](const std::string& name) { return standin::plain_member_name(name); }, py::arg("name"),
      "Whether the bytes of a member name are a plain name: 1 to 32 bytes, no path separator, no '..', "
      "no control character.");

  // Every call that drives the engine releases the interpreter lock while the engine works
  // (see unlocked); Python objects are made only once it is held again.
  py::class_<engine_session>(m, "Session")
      .def(py::init<>())
      .def(
          "start",
          [](engine_session& s, const std::string& module_path) { unlocked(s, [&] { s.start(module_path); }); },
          py::arg("module_path"))
      .def_property_readonly("module_path", &engine_session::module_path)
      .def_property_readonly("is_open", [](engine_session& s) { return unlocked(s, [&] { return s.is_open(); }); })
      .def(
          "assign",
          [](engine_session& s, const std::string& path, const std::string& options) {
            return unlocked(s, [&] { return s.assign(path, options); });
          },
          py::arg("path"), py::arg("options"))
      .def(
          "deassign", [](engine_session& s, const std::string& libref) { unlocked(s, [&] { s.deassign(libref); }); },
          py::arg("libref"))
      .def(
          "assigned",
          [](engine_session& s, const std::string& libref) { return unlocked(s, [&] { return s.assigned(libref); }); },
          py::arg("libref"))
      .def(
          "members",
          [](engine_session& s, const std::string& libref) {
            const std::vector<std::string> found = unlocked(s, [&] { return s.members(libref); });
            py::list names;
            for (const std::string& name : found) names.append(tsdlxpy::file_system_name(name));
            return names;
          },
          py::arg("libref"))
      .def(
          "read",
          [](engine_session& s, const std::string& libref, const std::string& member, std::int64_t limit) {
            // Declared before the lock is released, so that it goes after the lock is held again.
            tsdlxpy::column_sink sink;
            sink.limit(limit);
            unlocked(s, [&] { s.read(libref, member, sink, limit); });
            return sink.result();
          },
          py::arg("libref"), py::arg("member"), py::arg("limit") = -1)
      .def(
          "read_chunks",
          [](engine_session& s, const std::string& libref, const std::string& member, std::int64_t limit,
             std::size_t chunk_rows, py::function on_chunk) {
            if (chunk_rows == 0) throw py::value_error("a chunk holds at least one observation");
            tsdlxpy::column_sink sink(chunk_rows, std::move(on_chunk));
            sink.limit(limit);
            unlocked(s, [&] { s.read(libref, member, sink, limit); });
          },
          py::arg("libref"), py::arg("member"), py::arg("limit"), py::arg("chunk_rows"), py::arg("on_chunk"),
          "Reads the member as read does, handing on_chunk the result of every chunk_rows observations.")
      .def(
          "read_records_only",
          [](engine_session& s, const std::string& path, const std::string& options, const std::string& member) {
            // The engine's work behind one read_dlx, without Python: assign, open, describe,
            // every record handed over, close, deassign. For the benchmark.
            tsdlxpy::counting_sink sink;
            unlocked(s, [&] {
              const std::string libref = s.assign(path, options);
              try {
                s.read(libref, member, sink);
              } catch (...) {
                s.deassign(libref);
                throw;
              }
              s.deassign(libref);
            });
            return py::make_tuple(sink.count, sink.checksum);
          },
          py::arg("path"), py::arg("options"), py::arg("member"),
          "Reads a member's records through the engine and drops them: (records, sum of each record's "
          "first value). The engine's own cost of a read, for the benchmark.")
      .def("take_log",
           [](engine_session& s) {
             // One tuple a log line: (text, severity, table, number, arguments, member).
             static constexpr const char* severities[] = {"note", "warning", "error"};
             const std::vector<standin::log_record> log = unlocked(s, [&] { return s.take_log(); });
             py::list records;
             for (const standin::log_record& r : log) {
               py::list args;
               for (const std::string& arg : r.args) args.append(tsdlxpy::decoded(arg));
               records.append(py::make_tuple(tsdlxpy::decoded(r.text), severities[static_cast<int>(r.level)], r.table,
                                             r.number, py::tuple(args), tsdlxpy::file_system_name(r.member)));
             }
             return records;
           })
      .def("take_faults",
           [](engine_session& s) {
             const std::vector<std::string> faults = unlocked(s, [&] { return s.take_faults(); });
             py::list lines;
             for (const std::string& line : faults) lines.append(tsdlxpy::decoded(line));
             return lines;
           })
      .def("live_blocks",
           [](engine_session& s) {
             return unlocked(s, [&] { return s.live_blocks(); });
           })
      .def("close", [](engine_session& s) {
        unlocked(s, [&] { s.close(); });
        tsdlxpy::release_kept_column_memory();  // the block kept for the next read
      });
}
