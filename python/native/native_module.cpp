// tsdlx._native: the Python face of the engine session. It hands Python the member's columns
// as numpy arrays filled in C++, the log lines and faults of the host, and the live blocks of
// its pools; everything else (options, frames, messages) is the Python package's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "column_copy.h"
#include "engine_session.h"

namespace py = pybind11;

namespace tsdlxpy {
namespace {

constexpr std::int32_t numeric_type = 1;
constexpr std::int32_t character_type = 2;
constexpr std::size_t minimum_rows = 16;

// Text from the engine, which copies the bytes of the database: UTF-8 in practice, and
// anything else is shown with replacement characters rather than refused.
py::str decoded(const std::string& text) {
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (!s) throw py::error_already_set();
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


// Collects one member: its numeric variables as the rows of a (columns x observations)
// float64 array, its character variables as lists of texts.
//
// The read runs without the interpreter lock; the sink takes it back only to make numpy
// arrays and to hand a chunk over. With `chunk_rows` > 0 it hands `on_chunk` the result of
// every `chunk_rows` observations (and of the rest at the end) and keeps none of them.
class numpy_sink : public record_sink {
 public:
  numpy_sink() = default;
  numpy_sink(std::size_t chunk_rows, py::function on_chunk) : chunk_rows_(chunk_rows), on_chunk_(std::move(on_chunk)) {}

  void begin(const std::vector<variable>& variables, std::int64_t announced,
             const standin::member_description& member) override {
    variables_ = variables;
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
    const std::size_t rows = static_cast<std::size_t>(std::max<std::int64_t>(announced, 0));
    allocate(chunk_rows_ ? std::min(rows, chunk_rows_) : rows);
  }

  void record(const char* bytes, std::int32_t) override {
    if (rows_ == capacity_) allocate(std::max(capacity_ * 2, minimum_rows));
    copy_record_to_columns(bytes, offsets_, block_, capacity_, rows_);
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
    if (rows_ != capacity_) allocate(rows_);
  }

  py::dict result() const {
    py::list variables;
    for (const variable& v : variables_) {
      py::dict d;
      d["name"] = decoded(v.name);
      d["label"] = decoded(v.label);
      d["format"] = decoded(v.format);
      d["number"] = v.number;
      d["type"] = v.type == character_type ? "char" : "num";
      d["offset"] = v.offset;
      d["length"] = v.length;
      variables.append(d);
    }
    py::list numeric_names;
    for (std::size_t i : numeric_) numeric_names.append(decoded(variables_[i].name));
    py::list text_names;
    py::list text_columns;
    for (std::size_t t = 0; t < character_.size(); ++t) {
      text_names.append(decoded(variables_[character_[t]].name));
      py::list column;
      for (const std::string& s : texts_[t]) column.append(decoded(s));
      text_columns.append(column);
    }
    py::dict out;
    out["variables"] = variables;
    out["observations"] = rows_;
    out["numeric_names"] = numeric_names;
    out["numeric"] = array_;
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
  void hand_over_chunk() {
    py::gil_scoped_acquire with_lock;
    if (rows_ != capacity_) allocate(rows_);
    on_chunk_(result());
    first_row_ += rows_;
    ++chunks_;
    array_ = py::array_t<double>();
    block_ = nullptr;
    capacity_ = 0;
    rows_ = 0;
    for (auto& column : texts_) column.clear();
    allocate(chunk_rows_);
  }

  // A new block of `rows` rows that keeps the rows read so far.
  void allocate(std::size_t rows) {
    py::gil_scoped_acquire with_lock;
    py::array_t<double> next({numeric_.size(), rows});
    double* to = next.mutable_data();
    if (block_) move_columns(block_, capacity_, to, rows, numeric_.size(), std::min(rows_, rows));
    array_ = std::move(next);
    block_ = to;
    capacity_ = rows;
  }

  std::vector<variable> variables_;
  std::string frequency_;
  std::string interval_;
  std::string label_;
  double creation_stamp_ = 0.0;
  double modification_stamp_ = 0.0;
  std::size_t chunk_rows_ = 0;
  py::function on_chunk_;
  std::size_t chunks_ = 0;
  std::size_t first_row_ = 0;
  std::vector<std::size_t> numeric_;
  std::vector<std::int32_t> offsets_;
  std::vector<std::size_t> character_;
  std::vector<std::vector<std::string>> texts_;
  py::array_t<double> array_;
  double* block_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t rows_ = 0;
};

}  // namespace
}  // namespace tsdlxpy

PYBIND11_MODULE(_native, m) {
  using tsdlxpy::engine_session;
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

  py::class_<engine_session>(m, "Session")
      .def(py::init<>())
      .def("start", &engine_session::start, py::arg("module_path"))
      .def_property_readonly("module_path", &engine_session::module_path)
      .def_property_readonly("is_open", &engine_session::is_open)
      .def("assign", &engine_session::assign, py::arg("path"), py::arg("options"))
      .def("deassign", &engine_session::deassign, py::arg("libref"))
      .def("assigned", &engine_session::assigned, py::arg("libref"))
      .def(
          "members",
          [](engine_session& s, const std::string& libref) {
            py::list names;
            for (const std::string& name : s.members(libref)) names.append(tsdlxpy::file_system_name(name));
            return names;
          },
          py::arg("libref"))
      .def(
          "read",
          [](engine_session& s, const std::string& libref, const std::string& member, std::int64_t limit) {
            tsdlxpy::numpy_sink sink;
            {
              py::gil_scoped_release without_lock;  // other threads run while the engine reads
              s.read(libref, member, sink, limit);
            }
            return sink.result();
          },
          py::arg("libref"), py::arg("member"), py::arg("limit") = -1)
      .def(
          "read_chunks",
          [](engine_session& s, const std::string& libref, const std::string& member, std::int64_t limit,
             std::size_t chunk_rows, py::function on_chunk) {
            if (chunk_rows == 0) throw py::value_error("a chunk holds at least one observation");
            tsdlxpy::numpy_sink sink(chunk_rows, std::move(on_chunk));
            py::gil_scoped_release without_lock;
            s.read(libref, member, sink, limit);
          },
          py::arg("libref"), py::arg("member"), py::arg("limit"), py::arg("chunk_rows"), py::arg("on_chunk"),
          "Reads the member as read does, handing on_chunk the result of every chunk_rows observations.")
      .def("take_log",
           [](engine_session& s) {
             // One tuple a log line: (text, severity, table, number, arguments, member).
             static constexpr const char* severities[] = {"note", "warning", "error"};
             py::list records;
             for (const standin::log_record& r : s.take_log()) {
               py::list args;
               for (const std::string& arg : r.args) args.append(tsdlxpy::decoded(arg));
               records.append(py::make_tuple(tsdlxpy::decoded(r.text), severities[static_cast<int>(r.level)], r.table,
                                             r.number, py::tuple(args), tsdlxpy::file_system_name(r.member)));
             }
             return records;
           })
      .def("take_faults",
           [](engine_session& s) {
             py::list lines;
             for (const std::string& line : s.take_faults()) lines.append(tsdlxpy::decoded(line));
             return lines;
           })
      .def("live_blocks", &engine_session::live_blocks)
      .def("close", &engine_session::close);
}
