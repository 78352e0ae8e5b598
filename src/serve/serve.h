// spotplan-serve: a web page where a planner drops a campaign's four files
// and gets the plan. Each campaign is a job with a folder of its own, planned
// by the spotplan and spotplan-report programs run there as they run from a
// shell; the page follows the job through their progress channel.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sp::serve {

struct Settings {
    std::string host = "127.0.0.1";
    int port = 8080;               // 0: any free port
    std::string data_dir = "spotplan-serve-data";
    std::string token;             // empty: no access token
    int concurrent_jobs = 1;       // campaigns planned at once, each on a share of the cores
    int queue_length = 20;         // campaigns waiting at most
    std::uint64_t max_upload_bytes = 50ull << 20;
    double keep_seconds = 24 * 3600.0;  // a finished job and its files live this long
    std::string bin_dir;           // where spotplan and spotplan-report are; empty: beside this program
};

// A command line that cannot be used: the message says why.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The settings from the command line and the environment
// (SPOTPLAN_SERVE_TOKEN).
Settings parse_settings(const std::vector<std::string>& args, const char* token_env);
std::string usage_text();

// --- uploads ---------------------------------------------------------------

// One uploaded file as the client named it.
struct Upload {
    std::string filename;
    std::string content;
};

// The campaign's files by their names in the campaign folder.
using CampaignFiles = std::map<std::string, std::string>;

// A campaign that cannot be taken: the message is for the planner.
struct UploadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// One larger than the upload limit.
struct UploadTooLarge : UploadError {
    using UploadError::UploadError;
};

// The message for an upload over `max_bytes`.
std::string too_large_text(std::uint64_t max_bytes);

// The four files from the uploads: the files themselves or one zip holding
// them. Throws UploadError for a missing, unknown, doubled or oversized file
// and for a workbook that is not an xlsx file.
CampaignFiles campaign_files(const std::vector<Upload>& uploads, std::uint64_t max_bytes);

// --- jobs ------------------------------------------------------------------

class Jobs;
void destroy(Jobs* jobs);
struct JobsDeleter {
    void operator()(Jobs* j) const { destroy(j); }
};
using JobsPtr = std::unique_ptr<Jobs, JobsDeleter>;

// Starts the job runners and the sweeper over `settings.data_dir`, whose
// earlier jobs are deleted first: a job lives only as long as the server.
JobsPtr start_jobs(const Settings& settings);

// The cores that runner `runner` of `runners` plans its campaigns on, out of
// the server's `cores`: each runner a share of its own, so that campaigns
// planned at once do not each take every core; the runners share cores
// only when there are more runners than cores.
std::vector<int> core_share(const std::vector<int>& cores, int runner, int runners);

enum class SubmitResult { Queued, QueueFull, Stopping };
struct Submitted {
    SubmitResult result = SubmitResult::Queued;
    std::string id;
};
Submitted submit(Jobs& jobs, const CampaignFiles& files);

// The job's state as the page reads it (JSON text); nullopt for an unknown id.
std::optional<std::string> job_json(Jobs& jobs, const std::string& id);

// The content of one of the job's output files; nullopt when the job or
// the file is not there.
std::optional<std::string> job_file(Jobs& jobs, const std::string& id, const std::string& name);

// Cancels the running and waiting jobs, deletes every job's folder and
// stops the runners. Idempotent.
void stop_jobs(Jobs& jobs);

// --- the server --------------------------------------------------------------

// The page.
const std::string& page_html();

// Serves until SIGTERM or SIGINT; prints "Listening on http://H:P/" once
// ready. Returns the exit status.
int serve(const Settings& settings);

}  // namespace sp::serve
