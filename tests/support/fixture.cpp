#include "support/fixture.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fx {

namespace {
lxw_datetime to_lxw(const Date& d) { return {d.y, static_cast<uint8_t>(d.m), static_cast<uint8_t>(d.d), 0, 0, 0}; }
lxw_datetime to_lxw(const DateTime& d) {
    return {d.y, static_cast<uint8_t>(d.m), static_cast<uint8_t>(d.d), static_cast<uint8_t>(d.hh),
            static_cast<uint8_t>(d.mm), static_cast<double>(d.ss)};
}
void check(lxw_error e, const char* what) {
    if (e != LXW_NO_ERROR) throw std::runtime_error(std::string(what) + ": " + lxw_strerror(e));
}
}  // namespace

Book::Book(const std::filesystem::path& path) {
    wb_ = workbook_new(path.string().c_str());
    if (!wb_) throw std::runtime_error("cannot create " + path.string());
}

Book::~Book() {
    if (!closed_) {
        try {
            close();
        } catch (...) {
        }
    }
}

void Book::close() {
    if (closed_) return;
    closed_ = true;
    check(workbook_close(wb_), "workbook_close");
}

SheetBuilder& Book::sheet(const std::string& name) {
    for (auto& [n, s] : sheets_)
        if (n == name) return *s;
    lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
    if (!ws) throw std::runtime_error("cannot add sheet " + name);
    sheets_.emplace_back(name, std::unique_ptr<SheetBuilder>(new SheetBuilder(this, ws)));
    return *sheets_.back().second;
}

void Book::activate(const std::string& name) { worksheet_activate(sheet(name).raw()); }

lxw_format* Book::format(const Style& style) {
    if (style.fill_rgb < 0 && style.num_format.empty()) return nullptr;
    auto key = std::make_tuple(style.fill_rgb, style.num_format);
    auto it = formats_.find(key);
    if (it != formats_.end()) return it->second;
    lxw_format* f = workbook_add_format(wb_);
    if (style.fill_rgb >= 0) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, static_cast<lxw_color_t>(style.fill_rgb));
    }
    if (!style.num_format.empty()) format_set_num_format(f, style.num_format.c_str());
    formats_[key] = f;
    return f;
}

SheetBuilder& SheetBuilder::set(int row, int col, const Cell& value, const Style& style) {
    const lxw_row_t r = static_cast<lxw_row_t>(row - 1);
    const lxw_col_t c = static_cast<lxw_col_t>(col - 1);
    Style st = style;
    auto with_default = [&](const char* fmt) {
        if (st.num_format.empty()) st.num_format = fmt;
        return book_->format(st);
    };
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                check(worksheet_write_blank(ws_, r, c, book_->format(st)), "write_blank");
            } else if constexpr (std::is_same_v<T, std::string>) {
                check(worksheet_write_string(ws_, r, c, v.c_str(), book_->format(st)), "write_string");
            } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, int>) {
                check(worksheet_write_number(ws_, r, c, static_cast<double>(v), book_->format(st)), "write_number");
            } else if constexpr (std::is_same_v<T, bool>) {
                check(worksheet_write_boolean(ws_, r, c, v ? 1 : 0, book_->format(st)), "write_boolean");
            } else if constexpr (std::is_same_v<T, Date>) {
                lxw_datetime dt = to_lxw(v);
                check(worksheet_write_datetime(ws_, r, c, &dt, with_default("yyyy-mm-dd")), "write_datetime");
            } else if constexpr (std::is_same_v<T, DateTime>) {
                lxw_datetime dt = to_lxw(v);
                check(worksheet_write_datetime(ws_, r, c, &dt, with_default("yyyy-mm-dd hh:mm:ss")), "write_datetime");
            } else if constexpr (std::is_same_v<T, Time>) {
                lxw_datetime dt{0, 0, 0, static_cast<uint8_t>(v.hh), static_cast<uint8_t>(v.mm),
                                static_cast<double>(v.ss)};
                check(worksheet_write_datetime(ws_, r, c, &dt, with_default("hh:mm:ss")), "write_datetime");
            } else if constexpr (std::is_same_v<T, Formula>) {
                check(worksheet_write_formula_num(ws_, r, c, v.text.c_str(), book_->format(st), v.cached),
                      "write_formula");
            } else if constexpr (std::is_same_v<T, FormulaStr>) {
                check(worksheet_write_formula_str(ws_, r, c, v.text.c_str(), book_->format(st), v.cached.c_str()),
                      "write_formula");
            }
        },
        value);
    return *this;
}

SheetBuilder& SheetBuilder::fill(int row, int col, int rgb) { return set(row, col, std::monostate{}, Style{rgb, {}}); }

SheetBuilder& SheetBuilder::hide_row(int row) {
    lxw_row_col_options opt{};
    opt.hidden = 1;
    check(worksheet_set_row_opt(ws_, static_cast<lxw_row_t>(row - 1), LXW_DEF_ROW_HEIGHT, nullptr, &opt), "hide_row");
    return *this;
}

SheetBuilder& SheetBuilder::row(int row, int col, const std::vector<Cell>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) set(row, col + static_cast<int>(i), values[i]);
    return *this;
}

ScratchDir::ScratchDir(bool enter) {
    static std::atomic<int> counter{0};
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("spotplan-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                         std::to_string(rd() % 100000));
        if (std::filesystem::create_directory(p)) {
            path_ = p;
            break;
        }
    }
    if (enter) {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        entered_ = true;
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    if (entered_) std::filesystem::current_path(previous_, ec);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out << content;
}

std::vector<std::string> read_lines(const std::filesystem::path& p) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(p));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::pair<std::string, std::string>> zip_entries(const std::filesystem::path& p) {
    int err = 0;
    zip_t* z = zip_open(p.string().c_str(), ZIP_RDONLY, &err);
    if (!z) throw std::runtime_error("cannot open zip " + p.string());
    std::vector<std::pair<std::string, std::string>> out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!f) throw std::runtime_error("cannot read entry " + std::string(st.name));
        if (st.size > 0) zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out.emplace_back(st.name, std::move(data));
    }
    zip_close(z);
    return out;
}

void zip_rewrite(const std::filesystem::path& src, const std::filesystem::path& dst,
                 const std::map<std::string, std::string>& replace, const std::vector<std::string>& remove) {
    auto entries = zip_entries(src);
    std::error_code ec;
    std::filesystem::remove(dst, ec);
    int err = 0;
    zip_t* z = zip_open(dst.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("cannot create zip " + dst.string());
    std::vector<std::string> keep;  // buffers must live until zip_close
    keep.reserve(entries.size() + replace.size());
    auto add = [&](const std::string& name, const std::string& data) {
        keep.push_back(data);
        zip_source_t* s = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    };
    for (auto& [name, data] : entries) {
        if (std::find(remove.begin(), remove.end(), name) != remove.end()) continue;
        auto it = replace.find(name);
        add(name, it != replace.end() ? it->second : data);
    }
    for (auto& [name, data] : replace) {
        bool present = false;
        for (auto& e : entries) present = present || e.first == name;
        if (!present) add(name, data);
    }
    if (zip_close(z) != 0) throw std::runtime_error("cannot write zip " + dst.string());
}

}  // namespace fx
