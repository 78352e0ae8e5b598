// What the server takes as a campaign, and its settings.
#include <gtest/gtest.h>
#include <zip.h>

#include "serve/serve.h"
#include "support/fixture.h"

namespace {

using sp::serve::campaign_files;
using sp::serve::Upload;
using sp::serve::UploadError;

const std::filesystem::path kDemo = std::filesystem::path(SPOTPLAN_SOURCE_DIR) / "examples" / "demo";

std::vector<Upload> demo_files() {
    std::vector<Upload> u;
    for (const char* name : {"config.json", "brief.xlsx", "buying_conditions.xlsx", "plan.xlsx"})
        u.push_back(Upload{name, fx::read_file(kDemo / name)});
    return u;
}

// A zip in memory holding `entries` (name, bytes).
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    fx::ScratchDir dir;
    const auto path = dir / "c.zip";
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
    return fx::read_file(path);
}

std::string message_of(const std::vector<Upload>& uploads, std::uint64_t limit = 50u << 20) {
    try {
        campaign_files(uploads, limit);
    } catch (const UploadError& e) {
        return e.what();
    }
    return "";
}

TEST(Uploads, TheFourFilesLooseOrInOneZipWhereverItsFoldersPutThem) {
    const auto loose = campaign_files(demo_files(), 50u << 20);
    ASSERT_EQ(loose.size(), 4u);
    EXPECT_EQ(loose.at("brief.xlsx"), fx::read_file(kDemo / "brief.xlsx"));

    std::vector<std::pair<std::string, std::string>> entries;
    for (const Upload& u : demo_files()) entries.emplace_back("campaign/" + u.filename, u.content);
    entries.emplace_back("campaign/notes.txt", "not a campaign file");
    entries.emplace_back("__MACOSX/campaign/._brief.xlsx", "resource fork");
    const auto zipped = campaign_files({Upload{"Campaign.ZIP", zip_of(entries)}}, 50u << 20);
    EXPECT_EQ(zipped, loose);

    // A browser's or an archive's folders never become part of a name.
    auto with_paths = demo_files();
    with_paths[0].filename = "../../etc/config.json";
    with_paths[1].filename = "C:\\Users\\p\\brief.xlsx";
    EXPECT_EQ(campaign_files(with_paths, 50u << 20), loose);
}

TEST(Uploads, WhatIsRefusedAndWhy) {
    auto missing = demo_files();
    missing.pop_back();
    auto unknown = demo_files();
    unknown.push_back(Upload{"notes.txt", "x"});
    auto doubled = demo_files();
    doubled.push_back(doubled[1]);
    auto not_xlsx = demo_files();
    not_xlsx[1].content = "Show;Day\nNews;1\n";
    auto zip_without_types = demo_files();
    zip_without_types[3].content = zip_of({{"xl/workbook.xml", "<workbook/>"}});
    auto zip_and_loose = demo_files();
    zip_and_loose.push_back(Upload{"c.zip", zip_of({{"a.txt", "b"}})});
    const std::string big(600 * 1024, 'x');
    const std::string bomb = zip_of({{"config.json", std::string(3u << 20, ' ')}});

    const struct {
        const char* what;
        std::vector<Upload> uploads;
        std::uint64_t limit;
        std::string message;
    } cases[] = {
        {"nothing", {}, 50u << 20,
         "No files were uploaded: drop config.json, brief.xlsx, buying_conditions.xlsx and plan.xlsx, or one zip of "
         "them."},
        {"a file missing", missing, 50u << 20,
         "The campaign needs config.json, brief.xlsx, buying_conditions.xlsx and plan.xlsx; missing: plan.xlsx."},
        {"an unknown file", unknown, 50u << 20,
         "\"notes.txt\" is not one of the campaign's files (config.json, brief.xlsx, buying_conditions.xlsx and "
         "plan.xlsx)."},
        {"a file twice", doubled, 50u << 20, "brief.xlsx was uploaded more than once."},
        {"a text file as workbook", not_xlsx, 50u << 20,
         "brief.xlsx is not an xlsx workbook: save it from the spreadsheet program as .xlsx."},
        {"a zip that is no workbook", zip_without_types, 50u << 20,
         "plan.xlsx is not an xlsx workbook: save it from the spreadsheet program as .xlsx."},
        {"a zip and loose files", zip_and_loose, 50u << 20, "Upload either one zip or the four files, not both."},
        {"a damaged zip", {Upload{"c.zip", "PK\x03\x04 not really"}}, 50u << 20, "c.zip is not a zip file that can be read."},
        {"over the limit", {Upload{"config.json", big}, Upload{"brief.xlsx", big}}, 1u << 20,
         "The upload is larger than the limit of 1 MB."},
        {"a zip that unpacks past the limit", {Upload{"c.zip", bomb}}, 1u << 20,
         "c.zip unpacks to more than the upload limit of 1 MB."},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(c.uploads, c.limit), c.message) << c.what;
}

TEST(Settings, DefaultsAreSafeAndBadValuesAreNamed) {
    const auto d = sp::serve::parse_settings({}, nullptr);
    EXPECT_EQ(d.host, "127.0.0.1");
    EXPECT_EQ(d.token, "");
    EXPECT_EQ(d.concurrent_jobs, 1);
    EXPECT_DOUBLE_EQ(d.keep_seconds, 24 * 3600.0);
    const auto s = sp::serve::parse_settings({"--port", "0", "--keep-hours", "0.5", "--max-upload-mb", "2"},
                                             "0123456789abcdef-token");
    EXPECT_EQ(s.port, 0);
    EXPECT_DOUBLE_EQ(s.keep_seconds, 1800.0);
    EXPECT_EQ(s.max_upload_bytes, 2u << 20);
    EXPECT_EQ(s.token, "0123456789abcdef-token");

    const struct {
        std::vector<std::string> args;
        const char* token;
        std::string message;
    } bad[] = {
        {{"--port", "70000"}, nullptr, "--port takes a number from 0 to 65535, not \"70000\"."},
        {{"--jobs", "1.5"}, nullptr, "--jobs takes a whole number, not \"1.5\"."},
        {{"--queue"}, nullptr, "--queue needs a value."},
        {{"--colour", "red"}, nullptr, "Unknown option --colour."},
        {{}, "short", "SPOTPLAN_SERVE_TOKEN must be at least 16 letters, digits or -._~ characters."},
        {{}, "0123456789abcdef; Path=/x", "SPOTPLAN_SERVE_TOKEN must be at least 16 letters, digits or -._~ characters."},
    };
    for (const auto& b : bad) {
        try {
            sp::serve::parse_settings(b.args, b.token);
            ADD_FAILURE() << b.message;
        } catch (const sp::serve::UsageError& e) {
            EXPECT_EQ(e.what(), b.message);
        }
    }
}

}  // namespace
