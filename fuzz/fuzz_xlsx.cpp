// The workbook reader on the bytes of a whole file: opening it in both modes
// and reading every sheet must end in a value or a wb::Error, nothing else.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "workbook/workbook.h"

namespace {

void read_all(wb::Workbook& book) {
    for (std::size_t i = 0; i < book.sheet_names().size(); ++i) {
        wb::Sheet& ws = book.sheet(i);
        const int last = ws.last_row() < 60 ? ws.last_row() : 60;
        for (int r = 1; r <= last; ++r) {
            (void)ws.row_hidden(r);
            for (int c = 1; c <= 20; ++c) {
                (void)ws.value(r, c);
                (void)ws.fill_color(r, c);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::scratch_path(".xlsx");
    fuzz::write_bytes(path, data, size);
    for (wb::Mode mode : {wb::Mode::Values, wb::Mode::Formulas}) {
        try {
            auto book = wb::Workbook::open(path, mode);
            read_all(*book);
            (void)book->active_sheet();
            if (mode == wb::Mode::Formulas && !book->sheet_names().empty()) {
                wb::Sheet& ws = book->sheet(0);
                ws.write(2, 3, wb::CellValue(std::string("=A1")));
                ws.write(1, 1, wb::CellValue(std::string("x")));
                book->save(fuzz::scratch_path("-out.xlsx"));
                auto again = wb::Workbook::open(fuzz::scratch_path("-out.xlsx"), wb::Mode::Values);
                read_all(*again);
            }
        } catch (const wb::Error&) {
        }
    }
    return 0;
}
