// tsdlxhost: the host stand-in as a command. It loads the engine module the way the host
// does and reports what it finds.
//
//   tsdlxhost info <module>      image information block, module table and version table
#include <cstdio>
#include <cstring>
#include <string>

#include "standin/host/host_standin.h"
#include "standin/host/module_loader.h"

namespace {

std::string field_text(const char* field, std::size_t width) {
  const void* nul = std::memchr(field, '\0', width);
  return std::string(field, nul ? static_cast<const char*>(nul) - field : width);
}

int print_info(const std::string& path) {
  standin::host host;
  host.set_echo(true);
  standin::load_result loaded = standin::load_module(path, host);
  if (!loaded.ok) {
    std::fprintf(stderr, "tsdlxhost: %s\n", loaded.error.c_str());
    return 2;
  }
  const auto* image = loaded.module.image;
  std::printf("Module:          %s\n", path.c_str());
  std::printf("Marker:          %s\n", field_text(image->marker, sizeof image->marker).c_str());
  std::printf("Magic:           0x%08X\n", image->magic);
  std::printf("Version:         %s\n", field_text(image->version, sizeof image->version).c_str());
  std::printf("Release:         %s\n", field_text(image->release, sizeof image->release).c_str());
  std::printf("Build date:      %s\n", field_text(image->build_date, sizeof image->build_date).c_str());
  std::printf("Notice:          %s\n", image->notice);
  std::printf("Module table:    %s\n", field_text(loaded.module.table->name, sizeof loaded.module.table->name).c_str());

  void* words[26] = {};
  loaded.module.tkvercn1(words);
  std::printf("Version table:\n");
  for (int i = 0; i < 26; ++i) {
    if (i == 3) {
      std::printf("  %2d  %lld (build time)\n", i, static_cast<long long>(reinterpret_cast<std::intptr_t>(words[i])));
    } else if (words[i]) {
      std::printf("  %2d  \"%s\"\n", i, static_cast<const char*>(words[i]));
    } else {
      std::printf("  %2d  0\n", i);
    }
  }
  standin::unload_module(loaded.module);
  return 0;
}

void usage() { std::fprintf(stderr, "usage: tsdlxhost info <module>\n"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  const std::string command = argv[1];
  if (command == "info" && argc == 3) return print_info(argv[2]);
  usage();
  return 2;
}
