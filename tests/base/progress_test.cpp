// The progress channel: whole lines on the descriptor that
// SPOTPLAN_PROGRESS_FD names, nothing for any other setting or from a forked
// process, and a reader that has gone ending nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/base.h"

namespace {

// A pipe, both ends closed on destruction.
struct Pipe {
    int read_end = -1, write_end = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read_end = fds[0];
        write_end = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_read() {
        if (read_end >= 0) ::close(read_end);
        read_end = -1;
    }
    void close_write() {
        if (write_end >= 0) ::close(write_end);
        write_end = -1;
    }
    // What has arrived, after the write end is closed.
    std::string drain() {
        close_write();
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(read_end, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        return got;
    }
};

// SPOTPLAN_PROGRESS_FD for one scope.
class ProgressFd {
public:
    explicit ProgressFd(const std::string& value) { ::setenv("SPOTPLAN_PROGRESS_FD", value.c_str(), 1); }
    ~ProgressFd() { ::unsetenv("SPOTPLAN_PROGRESS_FD"); }
    ProgressFd(const ProgressFd&) = delete;
    ProgressFd& operator=(const ProgressFd&) = delete;
};

TEST(Progress, WritesWholeLinesToTheNamedDescriptor) {
    const std::string big(300000, 'x');  // far more than a pipe holds
    for (const bool nonblocking : {false, true}) {
        Pipe p;
        if (nonblocking) {
            ASSERT_EQ(::fcntl(p.write_end, F_SETFL, O_NONBLOCK), 0);
        }
        std::string got;
        // The reader takes a little at a time, so that the writer meets a full pipe.
        std::thread reader([&] {
            char buf[1000];
            ssize_t n;
            while ((n = ::read(p.read_end, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        });
        {
            ProgressFd env(std::to_string(p.write_end));
            sp::log_progress(R"({"event":"channels","channels":[]})");
            sp::log_progress(big);
            sp::log_progress("");
        }
        sp::log_progress("after the variable is gone");
        p.close_write();
        reader.join();
        EXPECT_EQ(got, std::string(R"({"event":"channels","channels":[]})") + "\n" + big + "\n\n") << nonblocking;
    }
}

TEST(Progress, OtherSettingsWriteNothing) {
    Pipe p;
    const std::string fd = std::to_string(p.write_end);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A number that no open descriptor has (the captures hold descriptors of their own).
    const int closed = ::dup(p.write_end);
    ::close(closed);
    for (const std::string& value : {std::string(""), "x" + fd, fd + "x", " " + fd, fd + " ", "+" + fd, fd + ".0",
                                     std::string("0"), std::string("1"), std::string("2"), std::string("-1"),
                                     std::string("99999999999999999999"), std::to_string(closed)}) {
        ProgressFd env(value);
        sp::log_progress("a line");
    }
    sp::log_progress("no variable");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p.drain(), "");
}

TEST(Progress, AForkedProcessWritesNothing) {
    Pipe p;
    ProgressFd env(std::to_string(p.write_end));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sp::log_progress("from the child");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    sp::log_progress("from the parent");
    EXPECT_EQ(p.drain(), "from the parent\n");
}

TEST(Progress, AReaderThatHasGoneEndsNothing) {
    // SIGPIPE as a program starts with it: it would end the process.
    struct sigaction dfl {}, before{};
    dfl.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(SIGPIPE, &dfl, &before), 0);
    sigset_t mask_before, mask_after, pending;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask_before);
    {
        Pipe p;
        p.close_read();
        ProgressFd env(std::to_string(p.write_end));
        errno = 0;
        sp::log_progress("nobody reads this");
        sp::log_progress("nor this");
        EXPECT_EQ(errno, 0);
    }
    // The signal mask is as it was, and no SIGPIPE waits to be delivered.
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask_after);
    EXPECT_EQ(sigismember(&mask_after, SIGPIPE), sigismember(&mask_before, SIGPIPE));
    sigemptyset(&pending);
    ::sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    ::sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
