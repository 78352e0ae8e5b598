#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace fuzz {

namespace {
std::map<std::string, std::string> paths;
}  // namespace

const std::string& scratch_path(const char* suffix) {
    auto it = paths.find(suffix);
    if (it != paths.end()) return it->second;
    std::string dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string p = dir + "/spotplan-fuzz-" + std::to_string(::getpid()) + suffix;
    if (paths.empty())
        std::atexit([] {
            for (const auto& [suffix, path] : paths) std::remove(path.c_str());
        });
    return paths.emplace(suffix, p).first->second;
}

void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

}  // namespace fuzz
