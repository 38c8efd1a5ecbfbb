#include "tools/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& cause) {
    throw OutputFileError(path + ": " + cause);
}

std::string error_text(int error) { return std::strerror(error); }

// Returns 0, or the errno of the failed write.
int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string read_link(const std::string& link, const std::string& named) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
        if (n < 0) fail(named, "cannot read the symbolic link " + link + ": " + error_text(errno));
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The path the chain of symbolic links starting at `path` ends at, which
// may not exist yet (a dangling link).
std::string follow_links(const std::string& path) {
    constexpr int kMaxLinks = 40;  // as the kernel counts them
    std::string at = path;
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        if (links == kMaxLinks) fail(path, error_text(ELOOP));
        const std::string target = read_link(at, path);
        at = target.front() == '/' ? target : folder_of(at) + "/" + target;
    }
}

void write_in_place(const std::string& path, const std::string& real, const struct stat& st,
                    std::string_view contents) {
    if (S_ISDIR(st.st_mode)) fail(path, error_text(EISDIR));
    if (S_ISSOCK(st.st_mode)) fail(path, "is a socket, which cannot be written as a file");
    if (S_ISBLK(st.st_mode)) fail(path, "is a block device (a disk); refusing to write it");
    const int fd = ::open(real.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail(path, error_text(errno));
    const int error = write_all(fd, contents);
    if (::close(fd) != 0 && error == 0) fail(path, "write error: " + error_text(errno));
    if (error != 0) fail(path, "write error: " + error_text(error));
}

void write_by_rename(const std::string& path, const std::string& real, const struct stat* old,
                     std::string_view contents) {
    const std::string folder = folder_of(real);
    const std::string base = real.substr(real.rfind('/') + 1);
    if (base.empty() || base == "." || base == "..") fail(path, "names a folder, not a file");

    // Hidden, and unique to this process, so that no file of the user's
    // (such as a PATH.partial of their own) is ever overwritten or removed.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = folder + "/." + base + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            fail(path, "cannot create a file in " + folder + ": " + error_text(errno));
    }
    int error = 0;
    if (old) {
        // Owner first: changing it clears the set-user-id bits fchmod sets.
        // Only a privileged process may give a file away, so a failure here
        // just leaves the file this process's own.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
        }
        if (::fchmod(fd, old->st_mode & 07777) != 0) error = errno;
    }
    if (error == 0) error = write_all(fd, contents);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), real.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        fail(path, "cannot write it: " + error_text(error));
    }
}

}  // namespace

void check_output_is_not_input(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat out;
    if (output == "-" || ::stat(output.c_str(), &out) != 0) return;
    for (const std::string& input : inputs) {
        struct stat in;
        if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            fail(output, output == input ? std::string("is the input file; name another output")
                                         : "is the input file " + input + "; name another output");
    }
}

void write_output_file(const std::string& path, std::string_view contents,
                       const std::vector<std::string>& inputs) {
    if (path == "-") {
        if (const int error = write_all(STDOUT_FILENO, contents)) fail("standard output", error_text(error));
        return;
    }
    if (path.empty()) fail("''", "an empty output file name");
    check_output_is_not_input(path, inputs);
    const std::string real = follow_links(path);
    struct stat st;
    if (::lstat(real.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode))
            write_by_rename(path, real, &st, contents);
        else
            write_in_place(path, real, st, contents);
    } else if (errno == ENOENT) {
        if (real.back() == '/') fail(path, "names a folder, not a file");
        write_by_rename(path, real, nullptr, contents);
    } else {
        fail(path, error_text(errno));
    }
}
