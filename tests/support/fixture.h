// Test fixtures: workbooks written with libxlsxwriter (an independent xlsx
// writer), scratch folders, and small file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace fx {

// A cell to write. Dates and times are written as numbers with a date or
// time number format, as spreadsheet programs store them.
struct Date { int y, m, d; };
struct DateTime { int y, m, d, hh, mm, ss; };
struct Time { int hh, mm, ss; };
struct Formula { std::string text; double cached = 0; };  // text without "="
struct FormulaStr { std::string text; std::string cached; };
using Cell = std::variant<std::monostate, std::string, double, int, bool, Date, DateTime, Time, Formula, FormulaStr>;

// Cell style: fill colour as 0xRRGGBB (-1: none).
struct Style {
    int fill_rgb = -1;
    std::string num_format;
};

class SheetBuilder {
public:
    // 1-based row and column.
    SheetBuilder& set(int row, int col, const Cell& value, const Style& style = {});
    SheetBuilder& fill(int row, int col, int rgb);  // a styled empty cell
    SheetBuilder& hide_row(int row);
    // Values left to right from (row, col).
    SheetBuilder& row(int row, int col, const std::vector<Cell>& values);
    lxw_worksheet* raw() { return ws_; }

private:
    friend class Book;
    SheetBuilder(class Book* book, lxw_worksheet* ws) : book_(book), ws_(ws) {}
    class Book* book_;
    lxw_worksheet* ws_;
};

class Book {
public:
    explicit Book(const std::filesystem::path& path);
    ~Book();  // closes (writes) the file if close() was not called
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    SheetBuilder& sheet(const std::string& name);  // added on first use
    void activate(const std::string& name);
    void close();
    lxw_workbook* raw() { return wb_; }
    lxw_format* format(const Style& style);

private:
    lxw_workbook* wb_ = nullptr;
    std::vector<std::pair<std::string, std::unique_ptr<SheetBuilder>>> sheets_;
    std::map<std::tuple<int, std::string>, lxw_format*> formats_;
    bool closed_ = false;
};

// A fresh scratch folder under the system temp folder, removed on
// destruction; optionally the working directory while it lives.
class ScratchDir {
public:
    explicit ScratchDir(bool enter = false);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
    bool entered_ = false;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);
std::vector<std::string> read_lines(const std::filesystem::path& p);

// Zip entries of a package: name -> uncompressed bytes, in archive order.
std::vector<std::pair<std::string, std::string>> zip_entries(const std::filesystem::path& p);
// Rewrites a package with some entries replaced, added (not present before)
// or removed (mapped to std::nullopt is not available here: use remove list).
void zip_rewrite(const std::filesystem::path& src, const std::filesystem::path& dst,
                 const std::map<std::string, std::string>& replace,
                 const std::vector<std::string>& remove = {});

}  // namespace fx
