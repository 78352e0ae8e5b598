// The workbook writer stamps each entry it rewrites with the time of writing
// (the zip format's DOS date and time, two-second steps), so two runs of
// the same campaign give packages that differ in those bytes only. This
// blanks them, in the local headers and the central directory alike, so
// that such packages compare byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ziptimes {

inline std::uint32_t read_le(const std::string& z, std::size_t at, int bytes) {
    if (at + static_cast<std::size_t>(bytes) > z.size()) throw std::runtime_error("zip package cut short");
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(z[at + static_cast<std::size_t>(i)]);
    return v;
}

inline void blank(std::string& z, std::size_t at, std::size_t n) {
    if (at + n > z.size()) throw std::runtime_error("zip package cut short");
    for (std::size_t i = 0; i < n; ++i) z[at + i] = '\0';
}

// `zip` with every entry's modification time and date set to zero.
inline std::string without_entry_times(std::string z) {
    constexpr std::uint32_t kEnd = 0x06054b50, kCentral = 0x02014b50, kLocal = 0x04034b50;
    if (z.size() < 22) throw std::runtime_error("not a zip package");
    // The end record sits last, before a comment of at most 64 KiB.
    std::size_t end = z.size() - 22;
    while (read_le(z, end, 4) != kEnd) {
        if (end == 0 || z.size() - end > 22 + 0xFFFF) throw std::runtime_error("no zip end record");
        --end;
    }
    const std::uint32_t entries = read_le(z, end + 10, 2);
    std::size_t at = read_le(z, end + 16, 4);
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (read_le(z, at, 4) != kCentral) throw std::runtime_error("bad zip central directory");
        blank(z, at + 12, 4);
        const std::size_t local = read_le(z, at + 42, 4);
        if (read_le(z, local, 4) != kLocal) throw std::runtime_error("bad zip local header");
        blank(z, local + 10, 4);
        at += 46 + read_le(z, at + 28, 2) + read_le(z, at + 30, 2) + read_le(z, at + 32, 2);
    }
    return z;
}

}  // namespace ziptimes
