// The configuration file reader: the input is written as the file and loaded
// as start-up loads it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/config.h"

namespace {

// A private directory for the file, removed when the process ends.
const std::string& ConfigPath() {
  static const std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "config_fuzzer.XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    static const std::string removed = dir;
    std::atexit([] { std::filesystem::remove_all(removed); });
    return dir + "/config.json";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ConfigPath();
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto [config, status] = halvane::cli::LoadCliConfig(path);
  (void)config.GetKeyValues();
  (void)config.GetConfigMap();
  if (!status.ok()) (void)status.error().ToString();
  return 0;
}
