#include <gtest/gtest.h>

#include "base/base.h"
#include "inputs/inputs.h"
#include "support/fixture.h"

namespace {

TEST(NormalizeText, Examples) {
    struct Case {
        wb::CellValue in;
        std::string out;
    };
    const Case cases[] = {
        {std::string("TV 1"), "tv1"},
        {std::string("tv-1"), "tv1"},
        {std::string("Tv 1 "), "tv1"},
        {std::string("TV1"), "tv1"},
        {std::string("TV-1\t"), "tv1"},
        {std::string("TV\u00a01"), "tv\u00a01"},           // a no-break space inside stays
        {std::string("TV\t1"), "tv\t1"},                    // so does a tab
        {std::string("TV\u20131"), "tv\u20131"},            // and an en dash
        {std::string("\u00a0\u3000 Prva  TV\u2028"), "prvatv"},
        {std::string("ČĆŽŠĐ Ünïcode"), "čćžšđünïcode"},
        {std::string("ПРВА ТВ"), "прватв"},
        {std::string("ΟΔΟΣ"), "οδος"},                      // final capital sigma
        {std::string("\x1c" "a\x1f"), "a"},
        {std::string("\u0085x\u205f"), "x"},
        {std::string("   "), ""},
        {std::int64_t{1}, "1"},
        {1.0, "1.0"},
        {wb::DateTime{{2024, 3, 5}, 0}, "2024030500:00:00"},
        {std::monostate{}, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(sp::normalize_text(c.in), c.out) << sp::render(c.in);
}

TEST(Config, ReadsMembersInDocumentOrder) {
    fx::ScratchDir dir;
    fx::write_file(dir / "config.json", R"({"b": 1, "a": {"z": 1, "y": 2}, "brief": {}})");
    const sp::Json conf = sp::read_config((dir / "config.json").string());
    std::vector<std::string> keys;
    for (auto it = conf.begin(); it != conf.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "brief"}));
    EXPECT_EQ(conf["a"].begin().key(), "z");
}

TEST(Config, ReadErrorsNameTheFileAndPlace) {
    fx::ScratchDir dir;
    const std::string path = (dir / "config.json").string();
    try {
        sp::read_config(path);
        FAIL();
    } catch (const sp::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("was not found"), std::string::npos);
    }
    const std::pair<const char*, const char*> bad[] = {
        {"{\n  \"brief\": {\n    \"a\": 1,,\n", "line 3, column 12"},
        {"", "line 1, column 1"},
        {"[1, 2]", "must hold a JSON object"},
        {"\"text\"", "must hold a JSON object"},
    };
    for (const auto& [text, expected] : bad) {
        fx::write_file(path, text);
        try {
            sp::read_config(path);
            ADD_FAILURE() << text;
        } catch (const sp::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("json.exception"), std::string::npos) << e.what();
        }
    }
}

TEST(Config, TypedAccessNamesTheKey) {
    const sp::Json obj = sp::Json::parse(
        R"({"row": 3, "float_row": 4.0, "zero": 0, "neg": -2, "text": "B", "half": 2.5, "flag_true": true,
            "flag_one": 1, "flag_text": "true", "null_marker": null, "marker": "TV", "bool": false})");
    EXPECT_EQ(sp::conf_index(obj, "row", "brief"), 3);
    EXPECT_EQ(sp::conf_index(obj, "float_row", "brief"), 4);
    EXPECT_EQ(sp::conf_opt_index(obj, "absent", "brief"), std::nullopt);
    EXPECT_TRUE(sp::conf_flag(obj, "flag_true"));
    EXPECT_TRUE(sp::conf_flag(obj, "flag_one"));
    EXPECT_FALSE(sp::conf_flag(obj, "flag_text"));
    EXPECT_FALSE(sp::conf_flag(obj, "absent"));
    EXPECT_TRUE(wb::is_absent(sp::conf_marker(obj, "null_marker", "brief")));
    EXPECT_EQ(sp::conf_marker(obj, "marker", "brief"), wb::CellValue(std::string("TV")));

    const std::pair<const char*, const char*> bad[] = {
        {"missing", "config.json: the key \"brief.missing\" is missing"},
        {"zero", "must be at least 1"},
        {"neg", "must be at least 1"},
        {"text", "must be a whole number"},
        {"half", "must be a whole number"},
        {"bool", "must be a whole number"},
    };
    for (const auto& [key, expected] : bad) {
        try {
            sp::conf_index(obj, key, "brief");
            ADD_FAILURE() << key;
        } catch (const sp::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(sp::conf_text(obj, "row", "layout"), sp::InputError);
    EXPECT_THROW(sp::conf_object(obj, "row", ""), sp::InputError);
}

}  // namespace
