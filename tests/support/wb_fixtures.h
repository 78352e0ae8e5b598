// Package-level helpers for the workbook layer's tests: read or patch one
// part of a package, read an entry's raw (compressed) bytes, write a zip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fx {

// The uncompressed text of one entry; throws when absent.
std::string part_text(const std::filesystem::path& pkg, const std::string& name);
bool has_part(const std::filesystem::path& pkg, const std::string& name);
// Replaces the first occurrence of `from` in one entry by `to`, in place;
// throws when `from` does not occur.
void patch_part(const std::filesystem::path& pkg, const std::string& name, const std::string& from,
                const std::string& to);
void set_part(const std::filesystem::path& pkg, const std::string& name, const std::string& text);

struct RawEntry {
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::string compressed;
};
// Every entry's stored bytes as they stand in the archive, in order.
std::vector<RawEntry> raw_entries(const std::filesystem::path& pkg);

// Writes a zip with these entries, deflated, in this order.
void write_zip(const std::filesystem::path& pkg, const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace fx
