// Damaged and hostile inputs: every case is the example campaign with one
// thing broken. The run must stop through the error channel with a message
// that says what to fix, without a signal or a sanitizer report, without a
// results log, and without touching an earlier plan_out.xlsx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/run.h"
#include "support/fixture.h"
#include "support/wb_fixtures.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const char* const kInputs[] = {"config.json", "brief.xlsx", "buying_conditions.xlsx", "plan.xlsx"};
const std::string kEarlier = "plan_out.xlsx of an earlier run";

// The example campaign, generated once for the whole corpus.
const fs::path& campaign() {
    static fx::ScratchDir dir;
    static const bool made = [] {
        e2e::generate("--demo --out '" + dir.path().string() + "'");
        return true;
    }();
    (void)made;
    return dir.path();
}

std::uint32_t get32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t get16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Declares an entry's uncompressed size as `size` in both its local and its
// central header, leaving the data as it is.
void declare_size(const fs::path& pkg, const std::string& entry, std::uint32_t size) {
    std::string b = fx::read_file(pkg);
    bool found = false;
    for (std::size_t at = 0; at + 46 <= b.size(); ++at) {
        if (get32(b, at) != 0x02014b50) continue;
        const std::uint16_t n = get16(b, at + 28);
        if (b.compare(at + 46, n, entry) != 0) continue;
        put32(b, at + 24, size);
        const std::uint32_t local = get32(b, at + 42);
        put32(b, local + 22, size);
        found = true;
        break;
    }
    if (!found) throw std::runtime_error("no central entry " + entry);
    fx::write_file(pkg, b);
}

struct Case {
    std::string name;
    std::function<void(const fs::path& dir)> damage;
    std::string message;  // the error text after "Error: "
    // The run stopped after plan.xlsx was copied to plan_out.xlsx (a
    // channel's model could not be built): the copy stays, unsaved.
    bool copied = false;
};

void add(std::vector<Case>& cases, std::string name, std::function<void(const fs::path&)> damage,
         std::string message, bool copied = false) {
    cases.push_back({std::move(name), std::move(damage), std::move(message), copied});
}

// The package cases, the same for each of the three workbooks.
void add_package_cases(std::vector<Case>& cases, const std::string& file,
                       const std::function<std::string(const std::string&)>& msg) {
    const std::string sheet = "xl/worksheets/sheet1.xml";
    auto in = [file](const fs::path& dir) { return dir / file; };
    add(cases, file + " missing", [=](const fs::path& d) { fs::remove(in(d)); }, msg("missing"));
    add(cases, file + " is a folder", [=](const fs::path& d) {
        fs::remove(in(d));
        fs::create_directory(in(d));
    }, msg("folder"));
    add(cases, file + " empty", [=](const fs::path& d) { fx::write_file(in(d), ""); }, msg("empty"));
    add(cases, file + " not a zip", [=](const fs::path& d) { fx::write_file(in(d), "Client;Brand\nAcme;Fizz\n"); },
        msg("text"));
    add(cases, file + " encrypted", [=](const fs::path& d) {
        fx::write_file(in(d), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
    }, msg("ole"));
    for (const long cut : {30L, -1000L, -100L, -1L}) {
        add(cases, file + " truncated at " + std::to_string(cut), [=](const fs::path& d) {
            const std::string b = fx::read_file(in(d));
            const std::size_t keep = cut > 0 ? static_cast<std::size_t>(cut) : b.size() - static_cast<std::size_t>(-cut);
            fx::write_file(in(d), b.substr(0, keep));
        }, msg("truncated" + std::to_string(cut)));
    }
    for (const std::string part : {"[Content_Types].xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                   "xl/sharedStrings.xml", "_rels/.rels"}) {
        add(cases, file + " without " + part, [=](const fs::path& d) {
            fx::zip_rewrite(in(d), d / "tmp.zip", {}, {part});
            fs::rename(d / "tmp.zip", in(d));
        }, msg("no " + part));
    }
    add(cases, file + " sheet XML not well-formed",
        [=](const fs::path& d) { fx::patch_part(in(d), sheet, "</sheetData>", "</sheetDta>"); }, msg("xml"));
    add(cases, file + " workbook XML not well-formed",
        [=](const fs::path& d) { fx::patch_part(in(d), "xl/workbook.xml", "<sheets>", "<sheets><"); }, msg("wbxml"));
    add(cases, file + " shared string index out of range", [=](const fs::path& d) {
        fx::patch_part(in(d), sheet, R"(<c r="A1" s="1" t="s"><v>0</v></c>)", R"(<c r="A1" s="1" t="s"><v>4000</v></c>)");
    }, msg("sst"));
    add(cases, file + " style index out of range", [=](const fs::path& d) {
        fx::patch_part(in(d), sheet, R"(<c r="A1" s="1" t="s">)", R"(<c r="A1" s="77" t="s">)");
    }, msg("style"));
    add(cases, file + " cell beyond column XFD", [=](const fs::path& d) {
        fx::patch_part(in(d), sheet, R"(<c r="A1" s="1" t="s">)", R"(<c r="XFE1" s="1" t="s">)");
    }, msg("col"));
    add(cases, file + " row beyond 1048576", [=](const fs::path& d) {
        fx::patch_part(in(d), sheet, R"(</sheetData>)", R"(<row r="1048577"><c r="A1048577"><v>1</v></c></row></sheetData>)");
    }, msg("row"));
    add(cases, file + " zip bomb", [=](const fs::path& d) { declare_size(in(d), sheet, 0xFFFFFFF0u); }, msg("bomb"));
    add(cases, file + " entry longer than declared",
        [=](const fs::path& d) { declare_size(in(d), sheet, 100); }, msg("longer"));
}

Json read_json(const fs::path& p) { return Json::parse(fx::read_file(p)); }
void write_json(const fs::path& p, const Json& j) { fx::write_file(p, j.dump(2)); }

// Changes config.json through `edit`.
std::function<void(const fs::path&)> config_edit(std::function<void(Json&)> edit) {
    return [edit](const fs::path& d) {
        Json j = read_json(d / "config.json");
        edit(j);
        write_json(d / "config.json", j);
    };
}

void add_config_cases(std::vector<Case>& cases) {
    add(cases, "config missing", [](const fs::path& d) { fs::remove(d / "config.json"); },
        "config.json was not found or cannot be read in the working directory.");
    add(cases, "config is a folder", [](const fs::path& d) {
        fs::remove(d / "config.json");
        fs::create_directory(d / "config.json");
    },
        "config.json is a folder; it must be the configuration file (a JSON object).");
    add(cases, "config empty", [](const fs::path& d) { fx::write_file(d / "config.json", ""); },
        "config.json is not valid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end "
        "of input; expected '[', '{', or a literal");
    add(cases, "config not JSON", [](const fs::path& d) { fx::write_file(d / "config.json", "{\"brief\": {rows: 3}}"); },
        "config.json is not valid JSON: parse error at line 1, column 12: syntax error while parsing object key - invalid literal; last read: '\"brief\": {r'; expected string literal");
    add(cases, "config number overflow",
        [](const fs::path& d) { fx::write_file(d / "config.json", "{\"brief\": {\"rows\": 1e999}}"); },
        "config.json is not valid JSON: number overflow parsing '1e999'");
    add(cases, "config not an object", [](const fs::path& d) { fx::write_file(d / "config.json", "[1, 2]"); },
        "config.json must hold a JSON object at its top level, found an array.");
    add(cases, "config brief not an object", config_edit([](Json& j) { j["brief"] = "brief.xlsx"; }),
        "config.json: the key \"brief\" must hold an object, found a text \"brief.xlsx\".");
    for (const char* key : {"brief", "tv_groups", "tv_sheet_mappings", "sheet_plan_mappings"})
        add(cases, std::string("config without ") + key, config_edit([key](Json& j) { j.erase(key); }),
            "config.json: the key \"" + std::string(key) + "\" is missing; it must hold an object.");

    // Every key of the brief section: missing, then of the wrong JSON type.
    const Json brief = read_json(campaign() / "config.json").at("brief");
    for (const auto& [key, value] : brief.items()) {
        const std::string at = "config.json: the key \"brief." + key + "\" ";
        const std::string needs = value.is_number() ? "a row or column number"
                                  : value.is_string() ? "the marker text to look for"
                                                      : "an array of spot label texts";
        add(cases, "brief key " + key + " missing", config_edit([key = key](Json& j) { j["brief"].erase(key); }),
            at + "is missing; it must hold " + needs + ".");
        const Json wrong = value.is_number() ? Json("three") : value.is_string() ? Json::array({1}) : Json(7);
        add(cases, "brief key " + key + " wrong type",
            config_edit([key = key, wrong](Json& j) { j["brief"][key] = wrong; }),
            at + (value.is_number()   ? "must be a whole number (a row or column counted from 1), found a text \"three\"."
                  : value.is_string() ? "must be a text (or null for an empty cell), found an array."
                                      : "must hold an array of spot label texts, found 7."));
    }
    const std::string at_least = "must be at least 1 (rows and columns are counted from 1), found ";
    for (const auto& [key, v, message] : std::vector<std::tuple<std::string, Json, std::string>>{
             {"advertiser_name_row", 0, at_least + "0."},
             {"spots_info_name_col", -3, at_least + "-3."},
             {"tv_info_name_col", 0.5, "must be a whole number (a row or column counted from 1), found a number 0.5."},
             {"budget_eur_col", 2000000, "is 2000000, beyond the last row or column of a worksheet."}})
        add(cases, "brief key " + key + " = " + v.dump(),
            config_edit([key = key, v = v](Json& j) { j["brief"][key] = v; }),
            "config.json: the key \"brief." + key + "\" " + message);
    add(cases, "spot_labels too short", config_edit([](Json& j) { j["brief"]["spot_labels"] = Json::array({"A", "B"}); }),
        "brief.xlsx, sheet \"Brief\", cell A14 (row 14, column 1): this spot row has no label: the config key brief.spot_labels has 2 entries, and the spot block needs one per row.");
    add(cases, "spot_labels holds a number",
        config_edit([](Json& j) { j["brief"]["spot_labels"] = Json::array({"A", 2, "C"}); }),
        "config.json: the key \"brief.spot_labels\" must hold an array of spot label texts; entry 1 (counting from 0) is 2.");
    add(cases, "layout column not a number",
        config_edit([](Json& j) { j["tv_column_layout"]["col_show"] = "B"; }),
        "config.json: the key \"col_show\" of the plan layout used for TV lumentv must be a whole number (a row or column counted from 1), found a text \"B\".");
    add(cases, "layout column 0", config_edit([](Json& j) { j["tv_column_layout"]["col_pt"] = 0; }),
        "config.json: the key \"col_pt\" of the plan layout used for TV lumentv must be at least 1 (rows and columns are counted from 1), found 0.");
    add(cases, "tv_groups not an object", config_edit([](Json& j) { j["tv_groups"] = Json::array(); }),
        "config.json: the key \"tv_groups\" must hold an object, found an array [].");
}

// Replaces one cell element of a sheet part.
std::function<void(const fs::path&)> cell_edit(const std::string& file, const std::string& part,
                                               const std::string& from, const std::string& to) {
    return [=](const fs::path& d) { fx::patch_part(d / file, part, from, to); };
}
std::string inline_text(const std::string& ref, const std::string& attrs, const std::string& text) {
    return "<c r=\"" + ref + "\"" + attrs + " t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

void add_cell_cases(std::vector<Case>& cases) {
    const std::string b = "brief.xlsx", s1 = "xl/worksheets/sheet1.xml";
    add(cases, "brief TV end marker missing", cell_edit(b, s1, R"(<c r="A21" s="1" t="s"><v>39</v></c>)", ""),
        "brief.xlsx, sheet \"Brief\": the marker \"Total\" (config key brief.tv_info_name_row_end) was not found in "
        "column A (1) from row 17 down to the last used row 29.");
    add(cases, "brief TV header missing", cell_edit(b, s1, R"(<c r="A16" s="4" t="s"><v>23</v></c>)", ""),
        "brief.xlsx, sheet \"Brief\": the marker \"TV channel\" (config key brief.tv_info_name_row_header) was not found in column A (1) from row 15 down to the last used row 29.");
    add(cases, "brief day-part header missing", cell_edit(b, s1, R"(<c r="A23" s="4" t="s"><v>40</v></c>)", ""),
        "brief.xlsx, sheet \"Brief\": the marker \"Daypart\" (config key brief.day_part_row_header) was not found in column A (1) from row 21 down to the last used row 29.");
    add(cases, "brief ISO week text missing", cell_edit(b, s1, R"(<c r="D23" s="4" t="s"><v>43</v></c>)", ""),
        "brief.xlsx, sheet \"Brief\", cell D23 (row 23, column 4): the day-part header row must hold the text \"ISO week\" here (config key brief.weekly_grp_budgets_col), found an empty cell.");
    add(cases, "brief overspend marker missing", cell_edit(b, s1, R"(<c r="D26" t="s"><v>45</v></c>)", ""),
        "brief.xlsx, sheet \"Brief\": the marker \"Weekly overspend\" (config key brief.weekly_grp_overspend) was not found in column D (4) from row 1 down to the last used row 29.");
    add(cases, "brief max-airings marker missing", cell_edit(b, s1, R"(<c r="A29" t="s"><v>47</v></c>)", ""),
        "brief.xlsx, sheet \"Brief\": the marker \"Max spots of one show in 3 days\" (config key brief.tv_show_param_max_spots_in_3_days) was not found in column A (1) from row 23 down to the last used row 29.");
    add(cases, "brief week not whole", cell_edit(b, s1, R"(<c r="F23" s="4"><v>12</v></c>)", inline_text("F23", " s=\"4\"", "W12")),
        "brief.xlsx, sheet \"Brief\", cell F23 (row 23, column 6): the ISO week number must be a whole number, found "
        "the text \"W12\".");
    add(cases, "brief first week empty", cell_edit(b, s1, R"(<c r="E23" s="4"><v>11</v></c>)", ""),
        "brief.xlsx, sheet \"Brief\", cell E23 (row 23, column 5): no ISO week number follows the text \"ISO week\"; at least one week with its GRP budget in the row below is needed.");
    add(cases, "brief weekly budget text", cell_edit(b, s1, R"(<c r="F24"><v>100</v></c>)", inline_text("F24", "", "hundred")),
        "brief.xlsx, sheet \"Brief\", cell F24 (row 24, column 6): the GRP budget of ISO week 12 must be a number, found the text \"hundred\".");
    add(cases, "brief weekly budgets all zero", [](const fs::path& d) {
        for (const char* c : {R"(<c r="E24"><v>110</v></c>)", R"(<c r="F24"><v>100</v></c>)", R"(<c r="G24"><v>95</v></c>)",
                              R"(<c r="H24"><v>90</v></c>)", R"(<c r="I24"><v>25</v></c>)"}) {
            std::string to = c;
            to.replace(to.find("<v>") + 3, to.find("</v>") - to.find("<v>") - 3, "0");
            fx::patch_part(d / "brief.xlsx", "xl/worksheets/sheet1.xml", c, to);
        }
    }, "brief.xlsx, sheet \"Brief\", cell E24 (row 24, column 5): the weekly GRP budgets in this row add up to 0, so "
       "they give no weekly shares.");
    add(cases, "brief PT share text", cell_edit(b, s1, R"(<c r="B24" s="5"><v>0.4</v></c>)", inline_text("B24", " s=\"5\"", "40%")),
        "brief.xlsx, sheet \"Brief\", cell B24 (row 24, column 2): the prime-time share must be a number from 0 to 1, found the text \"40%\".");
    add(cases, "brief PT share empty", cell_edit(b, s1, R"(<c r="B24" s="5"><v>0.4</v></c>)", ""),
        "brief.xlsx, sheet \"Brief\", cell B24 (row 24, column 2): the prime-time share must be a number from 0 to 1, found an empty cell.");
    add(cases, "brief PT share above 1", cell_edit(b, s1, R"(<c r="B24" s="5"><v>0.4</v></c>)", R"(<c r="B24" s="5"><v>40</v></c>)"),
        "PT should be positive and smaller than 1 (100%)");
    add(cases, "brief TV budget text", cell_edit(b, s1, R"(<c r="D17" s="3"><v>65000</v></c>)", inline_text("D17", " s=\"3\"", "a lot")),
        "brief.xlsx, sheet \"Brief\", cell D17 (row 17, column 4): the budget of TV lumentv must be a number, found the text \"a lot\".");
    add(cases, "brief start date text", cell_edit(b, s1, R"(<c r="B6" s="2"><v>46461</v></c>)", inline_text("B6", " s=\"2\"", "spring")),
        "brief.xlsx, sheet \"Brief\", cell B6 (row 6, column 2): the campaign start date must be a date, found the text \"spring\".");
    add(cases, "brief start date empty", cell_edit(b, s1, R"(<c r="B6" s="2"><v>46461</v></c>)", ""),
        "Client name, brand name, campaign name, start and end campaign date, and spot info are mandatory. They should be supplied inside cover page sheet of the plan.");
    add(cases, "brief end before start", cell_edit(b, s1, R"(<c r="B7" s="2"><v>46490</v></c>)", R"(<c r="B7" s="2"><v>46400</v></c>)"),
        "The campaign end date 2027-01-13 comes before its start date 2027-03-15, so no campaign day can weight the seasonal coefficients of buying_conditions.xlsx.");
    add(cases, "brief spot end date empty", cell_edit(b, s1, R"(<c r="E12" s="2"><v>46490</v></c>)", ""),
        "brief.xlsx, sheet \"Brief\", cell E12 (row 12, column 5): the spot end date must be a date, found an empty cell.");
    add(cases, "brief spot share text", cell_edit(b, s1, R"(<c r="C12" s="5"><v>0.3</v></c>)", inline_text("C12", " s=\"5\"", "30%")),
        "TV lumentv, spot A (spot index 0): share must be a number, found 30%.", true);
    add(cases, "brief affinity text", cell_edit(b, s1, R"(<c r="J17"><v>0.75</v></c>)", inline_text("J17", "", "high")),
        "TV lumentv: target_aff must be a number, found high.", true);
    add(cases, "brief pause start not a date",
        cell_edit(b, s1, R"(<c r="N17"><v>1</v></c>)", inline_text("L17", "", "Easter") + R"(<c r="N17"><v>1</v></c>)"),
        "TV lumentv: pause_start must be a date, found Easter.", true);

    const std::string bc = "buying_conditions.xlsx";
    add(cases, "buying seasonal coefficient empty", cell_edit(bc, s1, R"(<c r="B6"><v>1</v></c>)", ""),
        "buying_conditions.xlsx, sheet \"Buying conditions\", cell B6 (row 6, column 2): the seasonal coefficient of group \"national\" for month 3 must be a number, as the campaign has days in that month; found an empty cell.");
    add(cases, "buying seasonal coefficient text", cell_edit(bc, s1, R"(<c r="B6"><v>1</v></c>)", inline_text("B6", "", "one")),
        "buying_conditions.xlsx, sheet \"Buying conditions\", cell B6 (row 6, column 2): the seasonal coefficient of group \"national\" for month 3 must be a number, as the campaign has days in that month; found the text \"one\".");
    add(cases, "buying price text", cell_edit(bc, s1, R"(<c r="B2"><v>360</v></c>)", inline_text("B2", "", "n/a")),
        "buying_conditions.xlsx, sheet \"Buying conditions\", cell B2 (row 2, column 2): the non-prime-time buying CPP of group \"national\" (used by TV lumentv) must be a number, found the text \"n/a\".");
    add(cases, "buying label wrong", cell_edit(bc, s1, R"(<c r="A4" t="s"><v>3</v></c>)", inline_text("A4", "", "SCOEF 1")),
        "In buying conditions cell A4 must have value SCOEF1");

    const std::string p = "plan.xlsx";
    add(cases, "plan air time unreadable", cell_edit(p, s1, R"(<c r="C4" t="s"><v>20</v></c>)", inline_text("C4", "", "06h30 - 09:00 h")),
        "plan.xlsx, sheet \"National\", cell C4 (row 4, column 3): the air time of show \"good morning lumen\" for TV lumentv cannot be read: the time \"06h30\" has no colon between the hours and the minutes.");
    add(cases, "plan air time without hyphen", cell_edit(p, s1, R"(<c r="C4" t="s"><v>20</v></c>)", inline_text("C4", "", "06:30")),
        "There is a problem with time intervals in the plan file in row 4 and column 3.");
    add(cases, "plan air time a number", cell_edit(p, s1, R"(<c r="C4" t="s"><v>20</v></c>)", R"(<c r="C4"><v>0.25</v></c>)"),
        "plan.xlsx, sheet \"National\", cell C4 (row 4, column 3): the air time of show \"good morning lumen\" for TV lumentv must be a text such as \"20:45 - 21:30\", found 0.25.");
    add(cases, "plan allowed days not whole", cell_edit(p, s1, R"(<c r="D4" t="s"><v>21</v></c>)", inline_text("D4", "", "1,2,x")),
        "plan.xlsx, sheet \"National\", cell D4 (row 4, column 4): the allowed days of show \"good morning lumen\" for TV lumentv must be week-day numbers (1 for Monday to 7 for Sunday) separated by commas, found \"1,2,x\".");
    add(cases, "plan allowed days boolean", cell_edit(p, s1, R"(<c r="D4" t="s"><v>21</v></c>)", R"(<c r="D4" t="b"><v>1</v></c>)"),
        "plan.xlsx, sheet \"National\", cell D4 (row 4, column 4): the allowed days of show \"good morning lumen\" for TV lumentv must be week-day numbers (1 for Monday to 7 for Sunday) separated by commas, found the boolean True.");
    add(cases, "plan cpp coefficient text", cell_edit(p, s1, R"(<c r="F4"><v>1.4</v></c>)", inline_text("F4", "", "high")),
        "plan.xlsx, sheet \"National\", cell F4 (row 4, column 6): the cpp coef of show \"good morning lumen\" for TV lumentv must be a number, found \"high\".");
    add(cases, "plan cpp coefficient empty", cell_edit(p, s1, R"(<c r="F4"><v>1.4</v></c>)", ""),
        "Row 4 column 6 for TV lumentv with show \"good morning lumen\" does not have cpp coef set, please set it, or otherwise remove this row from the plan.");
    add(cases, "plan target coefficient empty", cell_edit(p, s1, R"(<c r="G4"><v>1.29</v></c>)", ""),
        "Row 4 column 7 for TV lumentv with show \"good morning lumen\" does not have target cpp coef set, please set "
        "it, or otherwise remove this row from the plan.\nNote that target cpp coef is in the column that is "
        "immediatelly after cpp coef column. So if you have other column in between, please remove it.");
    add(cases, "plan k2 coefficient text", cell_edit(p, s1, R"(<c r="H4"><v>1.15</v></c>)", inline_text("H4", "", "x")),
        "plan.xlsx, sheet \"National\", cell H4 (row 4, column 8): the k2 coef of show \"good morning lumen\" for TV lumentv must be a number, found \"x\".");
    add(cases, "plan cpp header missing", cell_edit(p, s1, R"(<c r="F3" s="3" t="s"><v>6</v></c>)", ""),
        "There is not cpp coef column for TV lumentv, please set in the column named \"GRP/spot\" in the plan file.");
}

// Where the reader reports a parse error: line and column of `at` in the
// part as the campaign has it.
std::string position(const std::string& file, const std::string& part, const std::string& at, std::size_t shift) {
    const std::string text = fx::part_text(campaign() / file, part);
    const std::size_t off = text.find(at) + shift;
    const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(off), '\n')) + 1;
    const std::size_t nl = text.rfind('\n', off);
    const std::size_t col = nl == std::string::npos ? off + 1 : off - nl;
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The message the planner sees for a package case of one workbook.
std::function<std::string(const std::string&)> package_messages(const std::string& f, const std::string& sheet,
                                                                const std::string& sheet_prefix) {
    return [=](const std::string& kind) -> std::string {
        const std::string part = "xl/worksheets/sheet1.xml";
        const std::string at = f + ": sheet '" + sheet + "'";
        if (kind == "missing") return f + " was not found in the working directory.";
        if (kind == "folder") return f + ": is a folder, not an xlsx file";
        if (kind == "empty") return f + ": the file is empty, not an xlsx package";
        if (kind == "text") return f + ": not an xlsx package (not a zip archive)";
        if (kind == "ole")
            return f + ": is encrypted or not an xlsx package (an OLE compound file: a password-protected workbook or an "
                       "old .xls file); save it as an .xlsx workbook without a password";
        if (kind.rfind("truncated", 0) == 0) return f + ": not an xlsx package or a damaged one (zip: Not a zip archive)";
        if (kind == "no [Content_Types].xml") return f + ": not an xlsx package ([Content_Types].xml is missing)";
        if (kind == "no _rels/.rels") return f + ": not an xlsx package (_rels/.rels is missing)";
        if (kind == "no xl/workbook.xml") return f + ": the workbook part xl/workbook.xml is missing";
        if (kind == "no " + part) return f + ": the part " + part + " of sheet '" + sheet + "' is missing";
        if (kind == "no xl/sharedStrings.xml") return f + ": the shared strings part xl/sharedStrings.xml is missing";
        if (kind == "xml")
            return sheet_prefix + f + ": " + part + " is not well-formed XML (" + position(f, part, "</sheetData>", 0) +
                   ": an end tag that does not match its start tag)";
        if (kind == "wbxml")
            return f + ": xl/workbook.xml is not well-formed XML (" + position(f, "xl/workbook.xml", "<sheets>", 9) +
                   ": Could not determine tag type)";
        if (kind == "sst")
            return sheet_prefix + at + " cell A1: shared string index 4000 is out of range (the table has " +
                   std::to_string(occurrences(fx::part_text(campaign() / f, "xl/sharedStrings.xml"), "<si>")) +
                   " strings)";
        if (kind == "style") {
            const std::string styles = fx::part_text(campaign() / f, "xl/styles.xml");
            const std::string xfs = styles.substr(styles.find("<cellXfs"), styles.find("</cellXfs>") - styles.find("<cellXfs"));
            return sheet_prefix + at + " cell A1: style index 77 is out of range (the workbook has " +
                   std::to_string(occurrences(xfs, "<xf ")) + " cell formats)";
        }
        if (kind == "col") return sheet_prefix + at + ": cell reference \"XFE1\" is not valid or beyond XFD1048576";
        if (kind == "row") return sheet_prefix + at + ": row number \"1048577\" is not valid or beyond row 1048576";
        if (kind == "bomb")
            return sheet_prefix + f + ": " + part + " is too large (4294967280 bytes uncompressed; the limit is 1073741824)";
        if (kind == "longer") return sheet_prefix + f + ": " + part + " is damaged (more data than its declared size)";
        return "no message for " + kind;
    };
}

std::vector<Case> corpus() {
    std::vector<Case> cases;
    add_package_cases(cases, "brief.xlsx", package_messages("brief.xlsx", "Brief", ""));
    add_package_cases(cases, "buying_conditions.xlsx",
                      package_messages("buying_conditions.xlsx", "Buying conditions", ""));
    add_package_cases(cases, "plan.xlsx",
                      package_messages("plan.xlsx", "National", "The sheet National of plan.xlsx cannot be read: "));
    add_config_cases(cases);
    add_cell_cases(cases);
    return cases;
}

class Corpus : public testing::TestWithParam<Case> {};

// Cases are shown by name in test output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(Corpus, StopsWithItsMessage) {
    const Case& c = GetParam();
    fx::ScratchDir dir;
    for (const char* f : kInputs) fs::copy_file(campaign() / f, dir / f);
    fx::write_file(dir / "plan_out.xlsx", kEarlier);
    c.damage(dir.path());
    const auto before = listing(dir.path());

    const auto r = e2e::run_spotplan(dir.path());
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // The message closes both the console and the run log.
    const std::string text = "Error: " + c.message + "\n";
    std::string log;
    for (const auto& l : r.run_log) log += l + "\n";
    auto ends_with = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(ends_with(log, text)) << "run log ends: " << (r.run_log.empty() ? "" : r.run_log.back());
    EXPECT_TRUE(ends_with(r.out, text)) << r.out;
    EXPECT_TRUE(r.results_log.empty());
    // Nothing written but the run log; the earlier output as it was.
    auto after = listing(dir.path());
    after.erase(std::remove_if(after.begin(), after.end(), [](const std::string& n) { return n.rfind("log_", 0) == 0; }),
                after.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(fx::read_file(dir / "plan_out.xlsx"), c.copied ? fx::read_file(dir / "plan.xlsx") : kEarlier);
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string s;
    for (char ch : info.param.name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return s + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Corpus, testing::ValuesIn(corpus()), case_name);

}  // namespace
