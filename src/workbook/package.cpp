// The zip package: reading entries from an in-memory archive with size and
// CRC checks, rebuilding it with unchanged entries copied raw, and writing a
// file atomically.
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "workbook/internal.h"

namespace wb::detail {

namespace {

// Deflate level of the parts written anew: the fastest level; the parts
// are a little larger than at the default level and are written several
// times faster.
constexpr zip_uint32_t kDeflateLevel = 1;

std::string zip_error_text(int code) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    std::string s = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return s;
}

std::string archive_error(zip_t* za) {
    zip_error_t* ze = zip_get_error(za);
    return ze ? zip_error_strerror(ze) : "unknown zip error";
}

}  // namespace

namespace {

// Opens the archive; nullptr with the error in `ze` when libzip refuses it.
zip_t* open_archive(const std::string& bytes, int flags, zip_error_t& ze) {
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    if (!src) return nullptr;
    zip_t* za = zip_open_from_source(src, flags, &ze);
    if (!za) zip_source_free(src);
    return za;
}

}  // namespace

Package::Package(std::string label, std::string bytes) : label_(std::move(label)), bytes_(std::move(bytes)) {
    zip_error_t ze;
    zip_error_init(&ze);
    za_ = open_archive(bytes_, ZIP_RDONLY | ZIP_CHECKCONS, ze);
    // Some writers leave local headers that differ from the central
    // directory in ways readers pass over (a time stamp, a version): such a
    // package is taken when its central directory is sound, that is when
    // every entry it lists reads whole with its checksum.
    const bool lenient = !za_ && zip_error_code_zip(&ze) == ZIP_ER_INCONS;
    if (lenient) {
        zip_error_fini(&ze);
        zip_error_init(&ze);
        za_ = open_archive(bytes_, ZIP_RDONLY, ze);
    }
    if (!za_) {
        std::string msg = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw Error(label_ + ": not an xlsx package or a damaged one (zip: " + msg + ")");
    }
    zip_error_fini(&ze);
    try {
        list_entries();
        if (lenient)
            for (const Entry& e : entries_) stream(e, [](const char*, std::size_t) {});
    } catch (const Error& e) {
        zip_discard(za_);
        za_ = nullptr;
        if (!lenient) throw;
        throw Error(std::string(e.what()) + "; its zip headers disagree with the zip directory");
    }
}

void Package::list_entries() {
    const zip_int64_t n = zip_get_num_entries(za_, 0);
    std::set<std::string> seen;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za_, static_cast<zip_uint64_t>(i), 0, &st) != 0)
            throw Error(label_ + ": damaged zip entry " + std::to_string(i) + " (" + archive_error(za_) + ")");
        Entry e;
        e.name = st.name ? st.name : "";
        e.index = static_cast<std::uint64_t>(i);
        e.size = st.size;
        e.method = st.comp_method;
        if (st.valid & ZIP_STAT_MTIME) e.mtime = static_cast<std::int64_t>(st.mtime);
        if (!seen.insert(e.name).second)
            throw Error(label_ + ": damaged package: the zip entry " + e.name + " appears twice");
        entries_.push_back(std::move(e));
    }
}

Package::~Package() {
    if (za_) zip_discard(za_);
}

const Entry* Package::find(std::string_view name) const {
    for (const auto& e : entries_)
        if (e.name == name) return &e;
    return nullptr;
}

void Package::stream(const Entry& e, const std::function<void(const char*, std::size_t)>& sink) const {
    if (e.size > kMaxPartSize)
        throw Error(label_ + ": " + e.name + " is too large (" + std::to_string(e.size) +
                    " bytes uncompressed; the limit is " + std::to_string(kMaxPartSize) + ")");
    zip_file_t* f = zip_fopen_index(za_, e.index, 0);
    if (!f) throw Error(label_ + ": cannot read " + e.name + " (" + archive_error(za_) + ")");
    std::uint64_t total = 0;
    char buf[65536];
    for (;;) {
        const zip_int64_t got = zip_fread(f, buf, sizeof buf);
        if (got < 0) {
            std::string msg = zip_file_strerror(f);
            zip_fclose(f);
            throw Error(label_ + ": " + e.name + " is damaged (" + msg + ")");
        }
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        if (total > e.size) {
            zip_fclose(f);
            throw Error(label_ + ": " + e.name + " is damaged (more data than its declared size)");
        }
        sink(buf, static_cast<std::size_t>(got));
    }
    const int rc = zip_fclose(f);
    if (total != e.size)
        throw Error(label_ + ": " + e.name + " is damaged (" + std::to_string(total) + " bytes instead of " +
                    std::to_string(e.size) + ")");
    if (rc != 0) throw Error(label_ + ": " + e.name + " is damaged (" + zip_error_text(rc) + ")");
}

std::string Package::read(const Entry& e) const {
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(e.size, kMaxPartSize)));
    stream(e, [&](const char* data, std::size_t n) { out.append(data, n); });
    return out;
}

std::optional<std::string> Package::read(std::string_view name) const {
    const Entry* e = find(name);
    if (!e) return std::nullopt;
    return read(*e);
}

std::string Package::rebuild(const std::map<std::string, std::string>& replaced,
                             const std::vector<std::string>& removed,
                             const std::vector<std::pair<std::string, std::string>>& added) const {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (!out) {
        zip_error_fini(&ze);
        throw Error(label_ + ": cannot build the package in memory");
    }
    zip_source_keep(out);
    zip_t* dst = zip_open_from_source(out, ZIP_TRUNCATE, &ze);
    zip_error_fini(&ze);
    if (!dst) {
        zip_source_free(out);
        zip_source_free(out);
        throw Error(label_ + ": cannot build the package in memory");
    }
    auto fail = [&](const std::string& what) {
        std::string msg = archive_error(dst);
        zip_discard(dst);
        zip_source_free(out);
        throw Error(label_ + ": cannot write the package: " + what + " (" + msg + ")");
    };
    // A rewritten part keeps its entry's time stamp, and a new one takes the
    // package's newest, so that the same inputs give the same bytes.
    std::int64_t newest = -1;
    for (const auto& e : entries_) newest = std::max(newest, e.mtime);
    auto add_bytes = [&](const std::string& name, const std::string& data, std::int64_t mtime) {
        zip_source_t* s = zip_source_buffer(dst, data.data(), data.size(), 0);
        if (!s) fail(name);
        const zip_int64_t idx = zip_file_add(dst, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            zip_source_free(s);
            fail(name);
        }
        zip_set_file_compression(dst, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, kDeflateLevel);
        if (mtime >= 0) zip_file_set_mtime(dst, static_cast<zip_uint64_t>(idx), static_cast<time_t>(mtime), 0);
    };
    for (const auto& e : entries_) {
        if (std::find(removed.begin(), removed.end(), e.name) != removed.end()) continue;
        auto it = replaced.find(e.name);
        if (it != replaced.end()) {
            add_bytes(e.name, it->second, e.mtime >= 0 ? e.mtime : newest);
            continue;
        }
        zip_source_t* s = zip_source_zip(dst, za_, e.index, ZIP_FL_COMPRESSED, 0, -1);
        if (!s) fail(e.name);
        const zip_int64_t idx = zip_file_add(dst, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            zip_source_free(s);
            fail(e.name);
        }
        // The same method as the source, so that the data is copied as it is.
        zip_set_file_compression(dst, static_cast<zip_uint64_t>(idx), e.method, 0);
    }
    for (const auto& [name, data] : added) add_bytes(name, data, newest);
    if (zip_close(dst) != 0) fail("closing");

    std::string bytes;
    if (zip_source_open(out) != 0) {
        zip_source_free(out);
        throw Error(label_ + ": cannot read back the built package");
    }
    char buf[65536];
    for (;;) {
        const zip_int64_t got = zip_source_read(out, buf, sizeof buf);
        if (got < 0) {
            zip_source_close(out);
            zip_source_free(out);
            throw Error(label_ + ": cannot read back the built package");
        }
        if (got == 0) break;
        bytes.append(buf, static_cast<std::size_t>(got));
    }
    zip_source_close(out);
    zip_source_free(out);
    return bytes;
}

bool (*save_fault)(std::string_view step) = nullptr;

namespace {

// True, with errno set, when the test hook fails this step.
bool faulted(std::string_view step) {
    if (!save_fault || !save_fault(step)) return false;
    errno = EIO;
    return true;
}

}  // namespace

void write_atomically(const std::string& path, const std::string& bytes) {
    static std::atomic<unsigned> counter{0};
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::random_device rd;
    std::string tmp;
    int fd = -1;
    if (faulted("create"))
        throw Error(path + ": cannot save: cannot create a temporary file in " + dir + " (" + std::strerror(errno) + ")");
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".tmp-" +
              std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd() % 1000000);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            throw Error(path + ": cannot save: cannot create a temporary file in " + dir + " (" +
                        std::strerror(errno) + ")");
    }
    if (fd < 0) throw Error(path + ": cannot save: no free temporary file name in " + dir);
    auto fail = [&](const std::string& what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        throw Error(path + ": cannot save: " + what + " (" + std::strerror(err) + ")");
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A failure after half the bytes, as a full disk gives it.
        if (done > 0 && faulted("write")) fail("writing the temporary file", errno);
        const std::size_t chunk = save_fault && done == 0 ? (bytes.size() + 1) / 2 : bytes.size() - done;
        const ssize_t n = ::write(fd, bytes.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("writing the temporary file", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (faulted("flush") || ::fsync(fd) != 0) fail("flushing the temporary file", errno);
    const bool close_fault = faulted("close");
    const int closed = ::close(fd);
    fd = -1;
    if (close_fault || closed != 0) fail("closing the temporary file", close_fault ? EIO : errno);
    if (faulted("rename") || ::rename(tmp.c_str(), path.c_str()) != 0) fail("replacing the file", errno);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace wb::detail
