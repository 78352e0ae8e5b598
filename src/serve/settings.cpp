// The server's settings: the command line, and the access token from the
// environment so that it never shows in a process list.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "serve/serve.h"

namespace sp::serve {

namespace {

double number_of(const std::string& option, const std::string& text, double lowest, double highest) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < lowest || v > highest)
        throw UsageError(option + " takes a number from " + std::to_string(static_cast<long long>(lowest)) + " to " +
                         std::to_string(static_cast<long long>(highest)) + ", not \"" + text + "\".");
    return v;
}

int whole_of(const std::string& option, const std::string& text, int lowest, int highest) {
    const double v = number_of(option, text, lowest, highest);
    if (v != std::floor(v)) throw UsageError(option + " takes a whole number, not \"" + text + "\".");
    return static_cast<int>(v);
}

}  // namespace

std::string usage_text() {
    return "Usage: spotplan-serve [--host H] [--port P] [--data DIR] [--jobs N] [--queue N]\n"
           "                      [--max-upload-mb N] [--keep-hours H] [--bin-dir DIR]\n"
           "\n"
           "  --host H           address to listen on (default 127.0.0.1)\n"
           "  --port P           port to listen on, 0 for any free one (default 8080)\n"
           "  --data DIR         folder for the jobs' folders (default spotplan-serve-data)\n"
           "  --jobs N           campaigns planned at the same time (default 1)\n"
           "  --queue N          campaigns that may wait (default 20)\n"
           "  --max-upload-mb N  largest upload (default 50)\n"
           "  --keep-hours H     a finished job and its files are deleted after H hours (default 24)\n"
           "  --bin-dir DIR      where spotplan and spotplan-report are (default: beside this program)\n"
           "\n"
           "Set SPOTPLAN_SERVE_TOKEN to require an access token: planners then open\n"
           "http://H:P/?token=TOKEN once.\n";
}

Settings parse_settings(const std::vector<std::string>& args, const char* token_env) {
    Settings s;
    if (token_env && *token_env) {
        s.token = token_env;
        // It travels in a cookie and a header: letters, digits and -._~ only.
        const bool plain = std::all_of(s.token.begin(), s.token.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
        });
        if (!plain || s.token.size() < 16)
            throw UsageError("SPOTPLAN_SERVE_TOKEN must be at least 16 letters, digits or -._~ characters.");
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt == "--help" || opt == "-h") throw UsageError(usage_text());
        if (i + 1 >= args.size()) throw UsageError(opt.starts_with("--") ? opt + " needs a value." : "Unknown argument " + opt + ".");
        const std::string& v = args[++i];
        if (opt == "--host") {
            if (v.empty()) throw UsageError("--host needs an address.");
            s.host = v;
        } else if (opt == "--port") {
            s.port = whole_of(opt, v, 0, 65535);
        } else if (opt == "--data") {
            if (v.empty()) throw UsageError("--data needs a folder.");
            s.data_dir = v;
        } else if (opt == "--jobs") {
            s.concurrent_jobs = whole_of(opt, v, 1, 64);
        } else if (opt == "--queue") {
            s.queue_length = whole_of(opt, v, 1, 10000);
        } else if (opt == "--max-upload-mb") {
            s.max_upload_bytes = static_cast<std::uint64_t>(whole_of(opt, v, 1, 4096)) << 20;
        } else if (opt == "--keep-hours") {
            s.keep_seconds = number_of(opt, v, 0, 24 * 365) * 3600.0;
        } else if (opt == "--bin-dir") {
            s.bin_dir = v;
        } else {
            throw UsageError("Unknown option " + opt + ".");
        }
    }
    return s;
}

}  // namespace sp::serve
