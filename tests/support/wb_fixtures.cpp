#include "support/wb_fixtures.h"

#include <zip.h>

#include <stdexcept>

#include "support/fixture.h"

namespace fx {

std::string part_text(const std::filesystem::path& pkg, const std::string& name) {
    for (auto& [n, data] : zip_entries(pkg))
        if (n == name) return data;
    throw std::runtime_error("no entry " + name + " in " + pkg.string());
}

bool has_part(const std::filesystem::path& pkg, const std::string& name) {
    for (auto& [n, data] : zip_entries(pkg))
        if (n == name) return true;
    return false;
}

void set_part(const std::filesystem::path& pkg, const std::string& name, const std::string& text) {
    const auto tmp = pkg.string() + ".patch";
    zip_rewrite(pkg, tmp, {{name, text}});
    std::filesystem::rename(tmp, pkg);
}

void patch_part(const std::filesystem::path& pkg, const std::string& name, const std::string& from,
                const std::string& to) {
    std::string text = part_text(pkg, name);
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("patch: '" + from + "' not in " + name);
    text.replace(at, from.size(), to);
    set_part(pkg, name, text);
}

std::vector<RawEntry> raw_entries(const std::filesystem::path& pkg) {
    int err = 0;
    zip_t* z = zip_open(pkg.string().c_str(), ZIP_RDONLY, &err);
    if (!z) throw std::runtime_error("cannot open zip " + pkg.string());
    std::vector<RawEntry> out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        RawEntry e;
        e.name = st.name;
        e.method = st.comp_method;
        e.crc = st.crc;
        e.compressed.resize(st.comp_size);
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        if (!f) throw std::runtime_error("cannot read entry " + e.name);
        if (st.comp_size > 0) zip_fread(f, e.compressed.data(), st.comp_size);
        zip_fclose(f);
        out.push_back(std::move(e));
    }
    zip_close(z);
    return out;
}

void write_zip(const std::filesystem::path& pkg, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::error_code ec;
    std::filesystem::remove(pkg, ec);
    int err = 0;
    zip_t* z = zip_open(pkg.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("cannot create zip " + pkg.string());
    for (auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    }
    if (zip_close(z) != 0) throw std::runtime_error("cannot write zip " + pkg.string());
}

}  // namespace fx
