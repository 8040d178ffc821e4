// What the host stand-in's file services asked of the file system, for tests that hold a
// caller to a number of directory walks or file queries:
//
//   auto& counts = h.family_state<standin::file_service_counts>();
//   const auto walks = counts.walks.load();
//   ... the calls under test ...
//   EXPECT_EQ(counts.walks - walks, 1u);
//
// walks          directory listings made (open_directory)
// entry_queries  file-system queries made for the entries of listings: none for an entry whose
//                directory entry already tells its kind, one for any other
// file_queries   file-system queries made for query_file_info and test_fileref, one each
#pragma once

#include <atomic>
#include <cstdint>

namespace standin {

struct file_service_counts {
  std::atomic<std::uint64_t> walks{0};
  std::atomic<std::uint64_t> entry_queries{0};
  std::atomic<std::uint64_t> file_queries{0};
};

}  // namespace standin
