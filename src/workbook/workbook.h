// The xlsx workbook layer: read cell values, hidden rows and fill colours,
// write cell values in place and save the package so that every part the
// program did not change stays byte for byte as it was.
//
// It knows nothing of campaigns. Rows and columns are counted from 1.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/value.h"

namespace wb {

// Anything wrong with a package: not a zip, a damaged entry, a missing or
// malformed part, a bad reference. The message names the file and the
// problem ("plan.xlsx: xl/worksheets/sheet1.xml is not well-formed XML
// (line 3, column 7: ...)").
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Mode {
    Values,    // a formula cell reads as its stored result (absent when none)
    Formulas,  // a formula cell reads as its formula text with a leading "="
};

struct OpenOptions {
    // Rows below this one read as empty, while last_row() still counts them,
    // so that a reader that never looks past a fixed row keeps memory in
    // proportion to the rows it reads. With Mode::Values they are checked as
    // they are parsed and then forgotten; with Mode::Formulas they are
    // carried to the save as they stand (when they hold no shared formula)
    // and cannot be written. 0 keeps every row.
    int row_limit = 0;
};

class Workbook;

class Sheet {
public:
    ~Sheet();
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    const std::string& name() const;

    // The cell's value; absent for a position without a value.
    CellValue value(int row, int col) const;
    // True when the row carries the hidden flag.
    bool row_hidden(int row) const;
    // The fill foreground colour the cell displays, as eight-digit ARGB hex
    // ("FFFF0000"); "00000000" without a fill. An automatic colour gives a
    // text that is not eight hex digits.
    std::string fill_color(int row, int col) const;
    // The last row that holds a row element or a cell; 0 for an empty sheet.
    int last_row() const;

    // Write a value into a cell, keeping the cell's style. Text is written as
    // text (a shared string), never as a formula; the empty text leaves the
    // cell with its style and no value; a formula in the cell is removed.
    // Only for a workbook opened with Mode::Formulas.
    void write(int row, int col, const CellValue& value);

    struct Impl;

private:
    friend class Workbook;
    explicit Sheet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class Workbook {
public:
    // Opens an xlsx package. Throws wb::Error when the file is missing,
    // unreadable, not an xlsx package, or damaged.
    static std::unique_ptr<Workbook> open(const std::string& path, Mode mode, const OpenOptions& options = {});
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    const std::string& path() const;
    // Sheet names in workbook order.
    const std::vector<std::string>& sheet_names() const;
    // The sheet at a position of sheet_names(); parsed on first use.
    Sheet& sheet(std::size_t index);
    // The sheet of exactly this name, or nullptr.
    Sheet* find_sheet(std::string_view name);
    // The sheet the workbook opens on (the first one when none is marked).
    Sheet& active_sheet();

    // Writes the package to `path` atomically (a temporary file beside it,
    // flushed, then renamed over it). Entries that did not change are copied
    // byte for byte, in their order. Throws wb::Error on failure, leaving any
    // existing file at `path` as it was.
    void save(const std::string& path);

    struct Impl;

private:
    explicit Workbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace wb
