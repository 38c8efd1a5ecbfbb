// Every kind of path a user may name as a tool's output, and what must be
// true afterwards: which paths exist, of what kind, and with which bytes.
#include "tools/common/output_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs write_output_file on real paths in a fresh temporary folder and then compares the whole
// folder tree with what is expected, so that a stray or missing path fails as surely as wrong
// bytes. The path cases are rows of a table: a row's setup builds the starting paths, one
// parameterised test does the write and catches its error, and check_paths judges the result.
// Cases that need an open descriptor, captured output, a resource limit or a locked folder have
// tests of their own, ending in the same check_paths call.
constexpr const char* kData = "e001\n9588\n";

enum class Kind { file, link, dir, fifo, chr, socket };

const char* kind_name(Kind k) {
    switch (k) {
    case Kind::file: return "file";
    case Kind::link: return "link";
    case Kind::dir: return "dir";
    case Kind::fifo: return "fifo";
    case Kind::chr: return "chr";
    case Kind::socket: return "socket";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind is not named here.
    return "?";
}

// What one path is after the write: its kind, and for a file its bytes and
// (when mode is not 0) its permission bits, for a link its target.
struct Expected {
    Kind kind;
    std::string text;  // file contents or link target; unchecked for others
    // Left at 0 for a newly created file, whose bits depend on the umask of whoever runs the
    // tests.
    mode_t mode = 0;
};

struct Fixture {
    std::string dir;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // The stream is a temporary, closed at the end of its statement, so the bytes are in the file
    // before chmod. The chmod is needed because creation applies the umask: under 022, no file
    // would come out as 0751 or 0600 by itself.
    void file(const std::string& name, const std::string& text, mode_t mode = 0644) const {
        std::ofstream(path(name), std::ios::binary) << text;
        ::chmod(path(name).c_str(), mode);
    }
    // The target is stored as given, not turned into a fixture path, so a case can make relative,
    // dangling and looping links. A failed ASSERT leaves only this helper; the caller has to look
    // at HasFatalFailure to stop.
    void link(const std::string& name, const std::string& target) const {
        ASSERT_EQ(::symlink(target.c_str(), path(name).c_str()), 0);
    }
    void folder(const std::string& name) const { fs::create_directories(path(name)); }
};

struct OutputCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table capture nothing and reach the folder
    // through their argument alone.
    void (*setup)(const Fixture&);
    const char* target;                 // relative to the fixture, or "-"
    std::vector<const char*> inputs;    // relative to the fixture
    const char* error;                  // part of the message; nullptr: must succeed
    // Compared as an exact set: folders made by setup need entries too, and an empty map means the
    // fixture must end up empty.
    std::map<std::string, Expected> after;  // every path the fixture holds afterwards
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the bytes of the struct.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// Must stay above kCases, which keeps its c_str() pointer: globals in one source file are
// initialised in order. At 255 characters any suffix would be too long, so this exercises the cut
// to 200: 1 dot + 200 + 9 for ".partial-" + a 7-digit process id + 1 dash + 1 digit = 219.
const std::string kLongName(255, 'n');  // NAME_MAX

const OutputCase kCases[] = {
    {"new_file", [](const Fixture&) {}, "out.mem", {}, nullptr,
     {{"out.mem", {Kind::file, kData}}}},
    {"existing_file_keeps_its_mode", [](const Fixture& f) { f.file("out.mem", "old\n", 0751); },
     "out.mem", {}, nullptr, {{"out.mem", {Kind::file, kData, 0751}}}},
    {"symlink_to_a_file",
     [](const Fixture& f) {
         f.file("real.mem", "old\n", 0600);
         f.link("link.mem", "real.mem");
     },
     "link.mem", {}, nullptr,
     {{"link.mem", {Kind::link, "real.mem"}}, {"real.mem", {Kind::file, kData, 0600}}}},
    {"relative_links_in_other_folders",
     [](const Fixture& f) {
         f.folder("a");
         f.folder("b");
         f.file("b/real.mem", "old\n");
         // Each link is resolved against its own folder: DIR/first.mem leads to DIR/a/second.mem,
         // and that to DIR/a/../b/real.mem. Resolving the second against DIR would look for b
         // outside the fixture.
         f.link("first.mem", "a/second.mem");
         f.link("a/second.mem", "../b/real.mem");
     },
     "first.mem", {}, nullptr,
     {{"first.mem", {Kind::link, "a/second.mem"}},
      {"a", {Kind::dir, ""}},
      {"a/second.mem", {Kind::link, "../b/real.mem"}},
      {"b", {Kind::dir, ""}},
      {"b/real.mem", {Kind::file, kData}}}},
    {"dangling_symlink_gets_its_target", [](const Fixture& f) { f.link("link.mem", "made.mem"); },
     "link.mem", {}, nullptr,
     {{"link.mem", {Kind::link, "made.mem"}}, {"made.mem", {Kind::file, kData}}}},
    {"dangling_symlink_into_no_folder", [](const Fixture& f) { f.link("link.mem", "none/made.mem"); },
     "link.mem", {}, "No such file or directory", {{"link.mem", {Kind::link, "none/made.mem"}}}},
    {"symlink_loop",
     [](const Fixture& f) {
         // The input check passes over this path because stat fails on a loop; follow_links then
         // goes round until its limit of 40 links and reports ELOOP itself.
         f.link("a.mem", "b.mem");
         f.link("b.mem", "a.mem");
     },
     "a.mem", {}, "Too many levels of symbolic links",
     {{"a.mem", {Kind::link, "b.mem"}}, {"b.mem", {Kind::link, "a.mem"}}}},
    {"fifo_with_a_reader", [](const Fixture& f) { ASSERT_EQ(::mkfifo(f.path("pipe").c_str(), 0600), 0); },
     "pipe", {}, nullptr, {{"pipe", {Kind::fifo, ""}}}},
    {"character_device",
     [](const Fixture& f) {
         // Creating a device node needs privilege, hence the skip. GTEST_SKIP returns from this
         // lambda only, so the test body asks IsSkipped afterwards.
         if (::mknod(f.path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
             GTEST_SKIP() << "mknod is not permitted here: the character device case is skipped";
     },
     "null", {}, nullptr, {{"null", {Kind::chr, ""}}}},
    {"socket_refused",
     [](const Fixture& f) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         const std::string p = f.path("sock");
         // Strictly less, so that the copy fits and at least one zero byte from the initialiser
         // still ends the path.
         ASSERT_LT(p.size(), sizeof a.sun_path);
         p.copy(a.sun_path, p.size());
         // Binding is what creates the path. Closing the descriptor does not remove it, so the
         // write still meets a socket.
         ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         ::close(s);
     },
     "sock", {}, "is a socket", {{"sock", {Kind::socket, ""}}}},
    {"directory_refused", [](const Fixture& f) { f.folder("out"); }, "out", {}, "Is a directory",
     {{"out", {Kind::dir, ""}}}},
    {"new_name_ending_in_a_slash", [](const Fixture&) {}, "out/", {}, "names a folder", {}},
    {"folder_that_is_a_file", [](const Fixture& f) { f.file("plain", "keep\n"); }, "plain/out.mem", {},
     "Not a directory", {{"plain", {Kind::file, "keep\n"}}}},
    {"input_as_output", [](const Fixture& f) { f.file("in.bin", "input\n"); }, "in.bin", {"in.bin"},
     "is the input file", {{"in.bin", {Kind::file, "input\n"}}}},
    {"input_through_a_symlink",
     [](const Fixture& f) {
         f.file("in.bin", "input\n");
         f.link("out.mem", "in.bin");
     },
     "out.mem", {"in.bin"}, "is the input file",
     {{"in.bin", {Kind::file, "input\n"}}, {"out.mem", {Kind::link, "in.bin"}}}},
    {"input_through_a_hard_link",
     [](const Fixture& f) {
         f.file("in.bin", "input\n");
         // Neither name is a link to follow, so only the equal device and inode numbers show that
         // the output is the input.
         ASSERT_EQ(::link(f.path("in.bin").c_str(), f.path("out.mem").c_str()), 0);
     },
     "out.mem", {"in.bin"}, "is the input file",
     {{"in.bin", {Kind::file, "input\n"}}, {"out.mem", {Kind::file, "input\n"}}}},
    {"another_file_than_the_input", [](const Fixture& f) { f.file("in.bin", "input\n"); }, "out.mem",
     {"in.bin"}, nullptr, {{"in.bin", {Kind::file, "input\n"}}, {"out.mem", {Kind::file, kData}}}},
    {"longest_file_name", [](const Fixture& f) { f.file(kLongName, "old\n"); },
     kLongName.c_str(), {}, nullptr,
     {{kLongName, {Kind::file, kData}}}},
    {"users_own_partial_file_left_alone", [](const Fixture& f) { f.file("out.mem.partial", "mine\n"); },
     "out.mem", {}, nullptr,
     {{"out.mem", {Kind::file, kData}}, {"out.mem.partial", {Kind::file, "mine\n"}}}},
};

Kind kind_of(const fs::file_status& s) {
    switch (s.type()) {
    case fs::file_type::regular: return Kind::file;
    case fs::file_type::symlink: return Kind::link;
    case fs::file_type::directory: return Kind::dir;
    case fs::file_type::fifo: return Kind::fifo;
    case fs::file_type::character: return Kind::chr;
    case fs::file_type::socket: return Kind::socket;
    default: ADD_FAILURE() << "unexpected file type"; return Kind::file;
    }
}

// A file that cannot be opened reads as empty, so it shows up as a difference in contents where
// text was expected.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every path under the fixture (links not followed) against `after`: a
// leftover temporary file or a replaced link shows here.
void check_paths(const Fixture& f, const std::map<std::string, Expected>& after) {
    std::map<std::string, Kind> found;
    for (const auto& e : fs::recursive_directory_iterator(f.dir))
        found[e.path().lexically_relative(f.dir).string()] = kind_of(e.symlink_status());
    for (const auto& [name, kind] : found)
        EXPECT_TRUE(after.count(name)) << "unexpected " << kind_name(kind) << " " << name;
    for (const auto& [name, want] : after) {
        const auto it = found.find(name);
        if (it == found.end()) {
            ADD_FAILURE() << name << " is gone";
            continue;
        }
        EXPECT_STREQ(kind_name(it->second), kind_name(want.kind)) << name;
        if (want.kind == Kind::file) {
            EXPECT_EQ(slurp(f.path(name)), want.text) << name;
            struct stat st;
            ASSERT_EQ(::stat(f.path(name).c_str(), &st), 0);
            // The mask drops the file type from st_mode, leaving the permission, set-id and sticky
            // bits.
            if (want.mode) {
                EXPECT_EQ(st.st_mode & 07777, want.mode) << name;
            }
        } else if (want.kind == Kind::link) {
            EXPECT_EQ(fs::read_symlink(f.path(name)).string(), want.text) << name;
        }
    }
}

class TempDirTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "output_file_test.XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so pattern holds the real folder
        // name only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        fixture.dir = pattern;
    }
    void TearDown() override { fs::remove_all(fixture.dir); }
    Fixture fixture;
};

class OutputPaths : public TempDirTest, public testing::WithParamInterface<OutputCase> {};

TEST_P(OutputPaths, KindsAndBytesAfterTheWrite) {
    const OutputCase& c = GetParam();
    c.setup(fixture);
    // Assertions and skips inside setup return from setup alone; without this line the write would
    // run on a half-built fixture.
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string target = fixture.path(c.target);
    std::vector<std::string> inputs;
    for (const char* i : c.inputs) inputs.push_back(fixture.path(i));

    // The reader's end is open before the write, so the writer's open does
    // not wait; whatever reaches the FIFO stays in its buffer.
    const bool fifo = c.after.count(c.target) && c.after.at(c.target).kind == Kind::fifo;
    // O_NONBLOCK lets this open return at once. A blocking one would wait for a writer that this
    // same thread opens only later.
    const int reader = fifo ? ::open(target.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    if (fifo) {
        ASSERT_GE(reader, 0);
    }

    std::string error;
    try {
        write_output_file(target, kData, inputs);
    } catch (const OutputFileError& e) {
        error = e.what();
    }
    if (fifo) {
        std::string read_back;
        char buf[256];
        // Read returns 0 once the buffer is drained and no writer is left, so the loop ends
        // whether or not the write succeeded.
        for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) read_back.append(buf, static_cast<size_t>(n));
        ::close(reader);
        EXPECT_EQ(read_back, kData);
    }
    if (c.error) {
        // rfind with position 0 tries only the start of the string, so this asks whether the
        // message begins with the path.
        EXPECT_EQ(error.rfind(target + ": ", 0), 0u) << "the message does not name the path: " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
        EXPECT_EQ(error, "");
    }
    check_paths(fixture, c.after);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OutputPaths, testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

using OutputFile = TempDirTest;

TEST_F(OutputFile, DashIsStandardOutput) {
    testing::internal::CaptureStdout();
    // The input "-" is looked up like any other name, as a file in the working directory; where
    // there is none, it cannot match the output.
    write_output_file("-", kData, {"-"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kData);
    check_paths(fixture, {});
}

// A link to /proc/self/fd/N is the descriptor: the image goes on where the
// descriptor's owner left off (O_APPEND kept), and the log that fd names
// and the link stay as they are.
TEST_F(OutputFile, LinkToADescriptorWritesThroughIt) {
    const int fd = ::open(fixture.path("log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "header\n", 7), 7);
    const std::string self_fd = "/proc/self/fd/" + std::to_string(fd);
    fixture.link("out.mem", self_fd);
    std::string error;
    try {
        write_output_file(fixture.path("out.mem"), kData);
    } catch (const OutputFileError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "");
    // Shows that write_output_file left the caller's descriptor open. The log then holds 7 + 10 +
    // 7 = 24 bytes, in order.
    EXPECT_EQ(::write(fd, "footer\n", 7), 7);
    ::close(fd);
    check_paths(fixture, {{"log", {Kind::file, std::string("header\n") + kData + "footer\n"}},
                          {"out.mem", {Kind::link, self_fd}}});
}

TEST_F(OutputFile, DescriptorOnTheInputRefused) {
    fixture.file("in.bin", "input\n");
    // Opened for appending, so an image written by mistake would follow "input\n" and show in the
    // check of the contents.
    const int fd = ::open(fixture.path("in.bin").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string self_fd = "/proc/self/fd/" + std::to_string(fd);
    fixture.link("out.mem", self_fd);
    std::string error;
    try {
        write_output_file(fixture.path("out.mem"), kData, {fixture.path("in.bin")});
    } catch (const OutputFileError& e) {
        error = e.what();
    }
    ::close(fd);
    EXPECT_NE(error.find("out.mem: is the input file"), std::string::npos) << error;
    check_paths(fixture, {{"in.bin", {Kind::file, "input\n"}}, {"out.mem", {Kind::link, self_fd}}});
}

// A write that fails part of the way (here: past the file size limit) must
// leave the old file as it was and no temporary file behind.
TEST_F(OutputFile, FailedWriteLeavesTheOldFile) {
    fixture.file("out.mem", "old\n", 0640);
    // 65536 bytes against a limit of 4096: a first write can be cut short at the limit, and the
    // next one then fails, with part of the image already in the temporary file.
    const std::string big(64 * 1024, 'x');
    rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Only the soft limit is lowered, so an unprivileged process can raise it again afterwards.
    small.rlim_cur = 4096;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of death
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    try {
        write_output_file(fixture.path("out.mem"), big);
    } catch (const OutputFileError& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // The limit and the signal handler belong to the whole process, so both are put back before
    // the checks and before later tests run.
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    check_paths(fixture, {{"out.mem", {Kind::file, "old\n", 0640}}});
}

// A folder the process may not write in. Permission bits stop no root
// process, so as root the folder is made immutable where the file system
// allows it.
TEST_F(OutputFile, UnwritableFolderLeavesTheOldFile) {
    fixture.folder("ro");
    fixture.file("ro/out.mem", "old\n");
    const std::string ro = fixture.path("ro");
    int fd = -1;
    int flags = 0;
    if (::geteuid() != 0) {
        // Bars new entries in the folder while out.mem itself stays writable, so a fallback to
        // writing in place would be caught.
        ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
    } else {
        fd = ::open(ro.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        int on = 0;
        // The comma expression builds the new value only after the first call has filled flags,
        // which keeps the original value for restoring.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (on = flags | FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &on)) != 0) {
            ::close(fd);
            GTEST_SKIP() << "running as root on a file system without the immutable flag: "
                            "no folder here refuses a write";
        }
    }
    std::string error;
    try {
        write_output_file(fixture.path("ro/out.mem"), kData);
    } catch (const OutputFileError& e) {
        error = e.what();
    }
    // The folder is unlocked before the test ends, since TearDown could not delete its entries
    // otherwise. A descriptor of -1 means the chmod route was taken.
    if (fd >= 0) {
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ::close(fd);
    } else {
        ::chmod(ro.c_str(), 0755);
    }
    EXPECT_NE(error.find("cannot create a file in " + ro), std::string::npos) << error;
    check_paths(fixture, {{"ro", {Kind::dir, ""}}, {"ro/out.mem", {Kind::file, "old\n"}}});
}

}  // namespace
