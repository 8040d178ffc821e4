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
class numpy_sink : public record_sink {
 public:
  void begin(const std::vector<variable>& variables, std::int64_t announced,
             const standin::member_description& member) override {
    variables_ = variables;
    frequency_ = member.frequency;
    interval_ = member.interval;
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
    allocate(static_cast<std::size_t>(std::max<std::int64_t>(announced, 0)));
  }

  void record(const char* bytes, std::int32_t) override {
    if (rows_ == capacity_) allocate(std::max(capacity_ * 2, minimum_rows));
    copy_record_to_columns(bytes, offsets_, block_, capacity_, rows_);
    for (std::size_t t = 0; t < character_.size(); ++t) {
      const variable& v = variables_[character_[t]];
      texts_[t].push_back(standin::trimmed(std::string_view(bytes + v.offset, static_cast<std::size_t>(v.length))));
    }
    ++rows_;
  }

  void end() override {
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
    return out;
  }

 private:
  // A new block of `rows` rows that keeps the rows read so far.
  void allocate(std::size_t rows) {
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
            s.read(libref, member, sink, limit);
            return sink.result();
          },
          py::arg("libref"), py::arg("member"), py::arg("limit") = -1)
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
