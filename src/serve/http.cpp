// The HTTP side: the page, the job API and the downloads, behind the access
// token when one is set; and the end of the server on SIGTERM or SIGINT.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "serve/serve.h"

namespace sp::serve {

namespace {

using nlohmann::json;

constexpr const char* kTokenCookie = "spotplan_token";

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& message) {
    send_json(res, status, json{{"error", message}});
}

bool same_secret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string cookie_value(const httplib::Request& req, const std::string& name) {
    const std::string cookies = req.get_header_value("Cookie");
    std::size_t pos = 0;
    while (pos < cookies.size()) {
        std::size_t end = cookies.find(';', pos);
        if (end == std::string::npos) end = cookies.size();
        std::string part = cookies.substr(pos, end - pos);
        const std::size_t first = part.find_first_not_of(' ');
        part = first == std::string::npos ? "" : part.substr(first);
        if (part.starts_with(name + "=")) return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return "";
}

bool has_token(const httplib::Request& req, const std::string& token) {
    const std::string auth = req.get_header_value("Authorization");
    if (auth.starts_with("Bearer ") && same_secret(auth.substr(7), token)) return true;
    return same_secret(cookie_value(req, kTokenCookie), token);
}

void add_safety_headers(httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src 'self' data:; "
                   "frame-ancestors 'none'; form-action 'self'");
}

void routes(httplib::Server& svr, Jobs& jobs, const Settings& s) {
    // The token: from the address once (then as a cookie), or as a bearer
    // header; every request but that first one needs it.
    svr.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
        add_safety_headers(res);
        if (s.token.empty() || has_token(req, s.token)) return httplib::Server::HandlerResponse::Unhandled;
        if (req.method == "GET" && req.path == "/" && req.has_param("token") &&
            same_secret(req.get_param_value("token"), s.token)) {
            res.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + s.token +
                                             "; HttpOnly; SameSite=Strict; Path=/");
            res.set_redirect("/", 303);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path == "/") {
            res.status = 401;
            res.set_content("This spotplan server needs its access token: open its address with ?token=... once.",
                            "text/plain; charset=utf-8");
        } else {
            send_error(res, 401, "This request needs the server's access token.");
        }
        return httplib::Server::HandlerResponse::Handled;
    });

    svr.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page_html(), "text/html; charset=utf-8");
    });

    svr.Get("/limits", [&s](const httplib::Request&, httplib::Response& res) {
        send_json(res, 200, json{{"max_upload_bytes", s.max_upload_bytes}});
    });

    svr.Post("/jobs", [&jobs, &s](const httplib::Request& req, httplib::Response& res) {
        std::vector<Upload> uploads;
        for (const auto& [field, part] : req.files)
            if (field == "files") uploads.push_back(Upload{part.filename, part.content});
        try {
            const CampaignFiles files = campaign_files(uploads, s.max_upload_bytes);
            const Submitted sub = submit(jobs, files);
            switch (sub.result) {
            case SubmitResult::Queued: send_json(res, 202, json{{"id", sub.id}}); break;
            case SubmitResult::QueueFull:
                send_error(res, 503, "The queue is full: please try again in a few minutes.");
                break;
            case SubmitResult::Stopping: send_error(res, 503, "The server is stopping: please try again later."); break;
            }
        } catch (const UploadTooLarge& e) {
            send_error(res, 413, e.what());
        } catch (const UploadError& e) {
            send_error(res, 400, e.what());
        } catch (const std::exception& e) {
            std::cerr << "spotplan-serve: a job could not be created: " << e.what() << std::endl;
            send_error(res, 500, "The campaign could not be stored on the server; please try again.");
        }
    });

    svr.Get(R"(/jobs/([^/]+))", [&jobs](const httplib::Request& req, httplib::Response& res) {
        const auto body = job_json(jobs, req.matches[1]);
        if (!body) return send_error(res, 404, "No such job.");
        res.set_content(*body, "application/json");
    });

    svr.Get(R"(/jobs/([^/]+)/files/([^/]+))", [&jobs](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[2];
        const auto content = job_file(jobs, req.matches[1], name);
        if (!content) return send_error(res, 404, "No such file.");
        const char* type = name.ends_with(".xlsx")
                               ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                               : "text/plain; charset=utf-8";
        // The names are the server's own (see job_file), never the client's.
        res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        res.set_content(*content, type);
    });

    svr.set_error_handler(httplib::Server::HandlerWithResponse([&s](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 413)
            send_error(res, 413, too_large_text(s.max_upload_bytes));
        else if (res.status == 404)
            send_error(res, 404, "Not found.");
        else
            send_error(res, res.status, "The request could not be served.");
        return httplib::Server::HandlerResponse::Handled;
    }));
}

}  // namespace

int serve(const Settings& s) {
    // SIGTERM and SIGINT reach one thread, which stops the jobs and the
    // server; every other thread has them blocked. A client that goes away
    // mid-answer must not end the server.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    JobsPtr jobs;
    try {
        jobs = start_jobs(s);
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
        return 1;
    }
    httplib::Server svr;
    // An upload somewhat over the limit is read whole and answered with the
    // limit (see campaign_files); a client that sends far more is cut off
    // without an answer. The page checks the size before it sends.
    svr.set_payload_max_length(2 * s.max_upload_bytes + (1u << 20));
    routes(svr, *jobs, s);

    int port = s.port;
    if (port == 0) {
        port = svr.bind_to_any_port(s.host);
    } else if (!svr.bind_to_port(s.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "Error: cannot listen on " << s.host << ":" << s.port << "." << std::endl;
        return 1;
    }
    const bool loopback = s.host == "127.0.0.1" || s.host == "::1" || s.host == "localhost";
    if (!loopback && s.token.empty())
        std::cerr << "Warning: the page is open to every machine that reaches " << s.host
                  << " without an access token; set SPOTPLAN_SERVE_TOKEN to require one." << std::endl;
    const bool ipv6 = s.host.find(':') != std::string::npos;
    std::cout << "Listening on http://" << (ipv6 ? "[" + s.host + "]" : s.host) << ":" << port << "/" << std::endl;

    std::atomic<bool> signalled{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        signalled = true;
        stop_jobs(*jobs);
        svr.stop();
    });
    const bool listened = svr.listen_after_bind();
    // The server ended by itself: wake the stopper so that it cleans up.
    if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return listened || signalled ? 0 : 1;
}

}  // namespace sp::serve
