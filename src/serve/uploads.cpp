// What a planner uploads: the campaign's four files, loose or in one zip.
// Uploaded names only pick which of the four files a content is; they never
// become paths.
#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "serve/serve.h"

namespace sp::serve {

namespace {

constexpr std::array<const char*, 4> kCampaignFiles = {"config.json", "brief.xlsx", "buying_conditions.xlsx",
                                                       "plan.xlsx"};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The last part of a name a browser or an archive gives, whichever
// separator it uses.
std::string base_name(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

bool is_campaign_file(const std::string& name) {
    return std::find(kCampaignFiles.begin(), kCampaignFiles.end(), name) != kCampaignFiles.end();
}

std::string file_list() {
    return "config.json, brief.xlsx, buying_conditions.xlsx and plan.xlsx";
}

std::string megabytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// An archive read from memory; null when the bytes are not a zip file.
ZipPtr open_zip(const std::string& bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) {
        zip_error_fini(&err);
        return nullptr;
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) zip_source_free(src);
    zip_error_fini(&err);
    return ZipPtr(z);
}

// An xlsx file is a zip with its content types part; anything else is
// refused here rather than after the job has been queued.
void check_workbook(const std::string& name, const std::string& bytes) {
    ZipPtr z = bytes.size() >= 4 && bytes.compare(0, 4, "PK\x03\x04") == 0 ? open_zip(bytes) : nullptr;
    if (!z || zip_name_locate(z.get(), "[Content_Types].xml", 0) < 0)
        throw UploadError(name + " is not an xlsx workbook: save it from the spreadsheet program as .xlsx.");
}

// The campaign files inside a zip, wherever its folders put them. Folders,
// other files and the side files some archivers add are passed over.
CampaignFiles unpack(const std::string& zip_name, const std::string& bytes, std::uint64_t max_bytes) {
    ZipPtr z = open_zip(bytes);
    if (!z) throw UploadError(zip_name + " is not a zip file that can be read.");
    CampaignFiles files;
    std::uint64_t total = 0;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
        if (!raw) continue;
        const std::string entry = raw;
        const std::string name = base_name(entry);
        if (entry.find("__MACOSX/") != std::string::npos || !is_campaign_file(name)) continue;
        if (files.count(name)) throw UploadError(zip_name + " holds " + name + " more than once.");
        zip_stat_t st;
        if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            throw UploadError(zip_name + " is damaged: " + entry + " cannot be read.");
        if (st.size > max_bytes || total + st.size > max_bytes)
            throw UploadTooLarge(zip_name + " unpacks to more than the upload limit of " + megabytes(max_bytes) + ".");
        zip_file_t* f = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0);
        if (!f) throw UploadError(zip_name + " is damaged: " + entry + " cannot be read.");
        std::string content(static_cast<std::size_t>(st.size), '\0');
        const zip_int64_t got = zip_fread(f, content.data(), content.size());
        zip_fclose(f);
        if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
            throw UploadError(zip_name + " is damaged: " + entry + " cannot be read.");
        total += st.size;
        files.emplace(name, std::move(content));
    }
    return files;
}

}  // namespace

std::string too_large_text(std::uint64_t max_bytes) {
    return "The upload is larger than the limit of " + megabytes(max_bytes) + ".";
}

CampaignFiles campaign_files(const std::vector<Upload>& uploads, std::uint64_t max_bytes) {
    if (uploads.empty()) throw UploadError("No files were uploaded: drop " + file_list() + ", or one zip of them.");
    CampaignFiles files;
    std::uint64_t total = 0;
    for (const Upload& u : uploads) {
        total += u.content.size();
        if (total > max_bytes)
            throw UploadTooLarge(too_large_text(max_bytes));
        const std::string name = base_name(u.filename);
        if (lower(name).size() > 4 && lower(name).ends_with(".zip")) {
            if (uploads.size() > 1) throw UploadError("Upload either one zip or the four files, not both.");
            files = unpack(name, u.content, max_bytes);
            break;
        }
        if (!is_campaign_file(name))
            throw UploadError("\"" + name + "\" is not one of the campaign's files (" + file_list() + ").");
        if (files.count(name)) throw UploadError(name + " was uploaded more than once.");
        files.emplace(name, u.content);
    }
    std::string missing;
    for (const char* want : kCampaignFiles)
        if (!files.count(want)) missing += std::string(missing.empty() ? "" : ", ") + want;
    if (!missing.empty()) throw UploadError("The campaign needs " + file_list() + "; missing: " + missing + ".");
    for (const auto& [name, content] : files)
        if (name.ends_with(".xlsx")) check_workbook(name, content);
    return files;
}

}  // namespace sp::serve
