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

// The descriptor a name such as /dev/stdout, /dev/fd/3 or /proc/self/fd/3
// stands for, or -1. Such a name is written through the descriptor itself,
// as a shell's redirection does: opening it again would start a new file
// position (at 0, without O_APPEND), and its link text ("pipe:[42]") is
// no path.
int descriptor_named(const std::string& path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/", self.c_str()}) {
        if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) continue;
        int fd = 0;
        for (size_t i = prefix.size(); i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9' || fd > 100000) return -1;
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return -1;
}

// Where the chain of symbolic links starting at `path` ends: a path, which
// may not exist yet (a dangling link), or a descriptor (see above).
struct Destination {
    std::string path;
    int fd = -1;
};

Destination follow_links(const std::string& path) {
    constexpr int kMaxLinks = 40;  // as the kernel counts them
    std::string at = path;
    for (int links = 0;; ++links) {
        if (const int fd = descriptor_named(at); fd >= 0) return {at, fd};
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {at, -1};
        if (links == kMaxLinks) fail(path, error_text(ELOOP));
        const std::string target = read_link(at, path);
        at = target.front() == '/' ? target : folder_of(at) + "/" + target;
    }
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `out` is what the output names (the file behind a descriptor included).
void check_not_input(const std::string& path, const struct stat& out, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        struct stat in;
        if (::stat(input.c_str(), &in) == 0 && same_file(in, out))
            fail(path, path == input ? std::string("is the input file; name another output")
                                     : "is the input file " + input + "; name another output");
    }
}

void write_descriptor(const std::string& path, int fd, std::string_view contents,
                      const std::vector<std::string>& inputs) {
    struct stat st;
    if (::fstat(fd, &st) != 0) fail(path, error_text(errno));
    check_not_input(path, st, inputs);
    if (const int error = write_all(fd, contents)) fail(path, "write error: " + error_text(error));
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
    // (such as a PATH.partial of their own) is ever overwritten or removed;
    // a long name is cut so that the temporary one still fits NAME_MAX.
    const std::string stem = "/." + base.substr(0, 200) + ".partial-" + std::to_string(::getpid()) + "-";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = folder + stem + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            fail(path, "cannot create a file in " + folder + ": " + error_text(errno));
    }
    int error = 0;
    if (old) {
        // Owner first: changing it clears the set-user-id bits fchmod sets.
        // Only a privileged process may give a file away, so a failure here
        // just leaves the file this process's own.
        [[maybe_unused]] const int owner_kept = ::fchown(fd, old->st_uid, old->st_gid);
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
    if (output == "-") {
        if (::fstat(STDOUT_FILENO, &out) == 0) check_not_input("standard output", out, inputs);
    } else if (::stat(output.c_str(), &out) == 0) {
        check_not_input(output, out, inputs);
    }
}

void write_output_file(const std::string& path, std::string_view contents,
                       const std::vector<std::string>& inputs) {
    if (path == "-") return write_descriptor("standard output", STDOUT_FILENO, contents, inputs);
    if (path.empty()) fail("''", "an empty output file name");
    check_output_is_not_input(path, inputs);
    const Destination to = follow_links(path);
    if (to.fd >= 0) return write_descriptor(path, to.fd, contents, inputs);
    struct stat st;
    if (::lstat(to.path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode))
            write_by_rename(path, to.path, &st, contents);
        else
            write_in_place(path, to.path, st, contents);
    } else if (errno == ENOENT) {
        if (to.path.back() == '/') fail(path, "names a folder, not a file");
        write_by_rename(path, to.path, nullptr, contents);
    } else {
        fail(path, error_text(errno));
    }
}
