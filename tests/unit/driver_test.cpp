// The front end's pieces that a whole run shows only indirectly: the
// command-line grammar, the image parser and the window size it picks.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core/image_file.h"
#include "driver/driver.h"
#include "machine_test.h"

namespace {

// One command line together with the RunConfig it must produce. All rows expect the parser to
// succeed; refused command lines are tested by BadArgs.
struct ArgsCase {
    const char* name;
    // These point at string literals that are later passed on as char*, which holds only as long
    // as the parser reads its arguments and does not write to them.
    std::vector<const char*> args;  // after the program name
    int32_t loops;
    const char* rom_file;
    bool debug, exbi, core_id;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

// An option that is not given leaves its default, 200 loops or rom_data.mem, and so does a value
// option that comes last with nothing after it. Otherwise the next argument is taken as the value
// whatever it looks like: in {"-l", "-d"} the "-d" is read as a number, giving 0 loops, and debug
// stays false. Numbers outside int32_t must clamp: 4294967301 is 2^32 + 5, so a parser that merely
// cut it to 32 bits would give 5.
const ArgsCase kArgsCases[] = {
    {"none", {}, 200, "rom_data.mem", false, false, false},
    {"loops", {"-l", "10"}, 10, "rom_data.mem", false, false, false},
    {"loops_last_ignored", {"-l"}, 200, "rom_data.mem", false, false, false},
    {"file_last_ignored", {"-f"}, 200, "rom_data.mem", false, false, false},
    {"loops_takes_option_as_value", {"-l", "-d"}, 0, "rom_data.mem", false, false, false},
    {"loops_trailing_junk", {"-l", "10x"}, 10, "rom_data.mem", false, false, false},
    {"loops_negative", {"-l", "-5"}, -5, "rom_data.mem", false, false, false},
    {"loops_leading_space_and_plus", {"-l", " +12"}, 12, "rom_data.mem", false, false, false},
    {"loops_not_a_number", {"-l", "x10"}, 0, "rom_data.mem", false, false, false},
    {"file_takes_option_as_name", {"-f", "-l"}, 200, "-l", false, false, false},
    {"last_value_wins", {"-l", "5", "-l", "7"}, 7, "rom_data.mem", false, false, false},
    {"all_flags", {"-d", "-1", "-exbi", "-f", "p.mem"}, 200, "p.mem", true, true, true},
    {"clamped_high", {"-l", "99999999999"}, INT32_MAX, "rom_data.mem", false, false, false},
    {"clamped_high_not_wrapped", {"-l", "4294967301"}, INT32_MAX, "rom_data.mem", false, false, false},
    {"clamped_low", {"-l", "-99999999999"}, INT32_MIN, "rom_data.mem", false, false, false},
    {"int32_max_exact", {"-l", "2147483647"}, INT32_MAX, "rom_data.mem", false, false, false},
};

class Args : public MachineTest, public testing::WithParamInterface<ArgsCase> {};

TEST_P(Args, FillRunConfig) {
    const ArgsCase& c = GetParam();
    // Unlike the argv of main, this vector has no null pointer after the last argument, so the
    // parser has to stop by the count.
    std::vector<char*> argv{const_cast<char*>("quorvik")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    RunConfig config;
    EXPECT_TRUE(parse_command_line(static_cast<int>(argv.size()), argv.data(), config));
    EXPECT_EQ(config.loops, c.loops);
    EXPECT_STREQ(config.rom_file, c.rom_file);
    EXPECT_EQ(config.debug_trace, c.debug);
    EXPECT_EQ(config.exbi, c.exbi);
    EXPECT_EQ(config.core_id, c.core_id);
}

// The name becomes part of the test's name, so case names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Args, testing::ValuesIn(kArgsCases),
                         [](const auto& i) { return std::string(i.param.name); });

// A second copy of the driver's text, compared byte for byte. A change of wording or spacing in
// the driver has to be made here too.
const char kUsageText[] =
    "usage quorvik [-l loops] [-f rom_file]\n"
    "   * additinal options: [ -1 ] [ -exbi ]\n"
    "      -1   : set processor id = 1\n"
    "      -exbi: support cbi/sbi extension\n";

// Trace sink that collects output: user is the std::string given as sink_user, and successive
// writes add to it. Returning true reports the write as done; fail_with shows the other answer.
bool append_to(void* user, const char* data, size_t size) {
    static_cast<std::string*>(user)->append(data, size);
    return true;
}

// The command line run in-process: its exit status, standard output and
// standard error.
int run_cli(std::vector<const char*> args, std::string* out, std::string* err) {
    std::vector<char*> argv{const_cast<char*>("quorvik")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    CliHarness harness;
    harness.sink = append_to;
    // Trace output reaches the caller's string through the sink, so only standard error needs
    // capturing.
    harness.sink_user = out;
    // Text still buffered from earlier would otherwise be written after the redirection and be
    // counted as this run's output.
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    const int status = run_command_line(static_cast<int>(argv.size()), argv.data(), harness);
    // Buffered text must reach the capture file before it is read back and the real standard error
    // is restored.
    std::fflush(stderr);
    *err = testing::internal::GetCapturedStderr();
    return status;
}

class BadArgs : public MachineTest, public testing::WithParamInterface<std::vector<const char*>> {};

// Each bad command line goes through the parser alone and then through a whole run, which must
// print the usage on standard error, return 1 and send nothing to the sink.
TEST_P(BadArgs, UsageAndStatusOne) {
    std::vector<char*> argv{const_cast<char*>("quorvik")};
    for (const char* a : GetParam()) argv.push_back(const_cast<char*>(a));
    RunConfig config;
    EXPECT_FALSE(parse_command_line(static_cast<int>(argv.size()), argv.data(), config));
    std::string out, err;
    EXPECT_EQ(run_cli(GetParam(), &out, &err), 1);
    EXPECT_EQ(err, kUsageText);
    EXPECT_STREQ(kUsage, kUsageText);
    EXPECT_EQ(out, "");
}

// The rows cover an unknown option, a wrong-case option, an empty argument, a bad option after a
// good one, an option with extra characters, and a bare file name without -f.
INSTANTIATE_TEST_SUITE_P(Cases, BadArgs,
                         testing::Values(std::vector<const char*>{"-x"},
                                         std::vector<const char*>{"-L", "5"},
                                         std::vector<const char*>{""},
                                         std::vector<const char*>{"-l", "5", "-D"},
                                         std::vector<const char*>{"-exbi2"},
                                         std::vector<const char*>{"-d", "rom_data.mem"}),
                         [](const auto& i) {
                             // The arguments, dashes dropped, other punctuation as '_'.
                             std::string name;
                             // Builds a valid test name from the arguments: {"-d", "rom_data.mem"}
                             // becomes d_rom_data_mem and {"-L", "5"} becomes L_5.
                             for (const char* arg : i.param) {
                                 // For an empty argument arg[0] is the terminating null, not a
                                 // dash, so the pointer is not moved past the end.
                                 std::string part = arg[0] == '-' ? arg + 1 : arg;
                                 for (char& ch : part)
                                     if (!(ch >= '0' && ch <= '9') && !(ch >= 'a' && ch <= 'z') &&
                                         !(ch >= 'A' && ch <= 'Z'))
                                         ch = '_';
                                 if (!name.empty()) name += '_';
                                 // The {""} row would otherwise have an empty name, which the test
                                 // framework does not accept.
                                 name += part.empty() ? std::string("empty") : part;
                             }
                             return name;
                         });

// The window must reach every word of the image.
using DriverTest = MachineTest;

// In these rows the size is the smallest of 2048, 4096 and 8192 that is at least twice the word
// count, and stays at 8192 above 4096 words. The counts sit on both sides of each step: 1024 gives
// 2048, 1025 gives 4096, 2049 gives 8192.
TEST(RomSize, SmallestWindowHoldingTheImage) {
    const std::pair<int, int> cases[] = {{0, 2048},    {1, 2048},    {1024, 2048}, {1025, 4096},
                                         {1500, 4096}, {2047, 4096}, {2048, 4096}, {2049, 8192},
                                         {4095, 8192}, {4096, 8192}, {8192, 8192}};
    for (const auto& [count, size] : cases) EXPECT_EQ(rom_size_for(count), size) << count;
}

// An image text and the words it must load, in order from program word 0. The length of words is
// also the count load_image must return.
struct ImageCase {
    const char* name;
    const char* text;
    std::vector<uint16_t> words;  // loaded; everything after stays 0xFFFF
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

// Words are read at most four characters at a time, with or without white space between them, so
// "12345" gives 1234 and then 5. Text that is not a number ends the loading without an error:
// after "zz" the e002 is not read, and the one word before it stays.
const ImageCase kImageCases[] = {
    {"empty", "", {}},
    {"whitespace_only", " \n\t\n", {}},
    {"plain", "e001\n9588\n", {0xE001, 0x9588}},
    {"five_digits_give_two_words", "12345\n", {0x1234, 0x0005}},
    {"short_words", "0 1 ab\tfff", {0x0000, 0x0001, 0x00AB, 0x0FFF}},
    {"upper_case_digits", "ABCD", {0xABCD}},
    {"field_ends_loading", "e001\nzz\ne002\n", {0xE001}},
    {"no_final_line_end", "9588", {0x9588}},
    {"eight_digits", "0000ffff", {0x0000, 0xFFFF}},
    // One "%04x" conversion: a 0x prefix counts towards the four characters,
    // and a sign is taken, keeping the low 16 bits.
    {"hex_prefix_in_width", "0x1f 0x12345", {0x001F, 0x0012, 0x0345}},
    {"sign_taken", "-1 9588", {0xFFFF, 0x9588}},
};

class Image : public MachineTest, public testing::WithParamInterface<ImageCase> {};

// Feeds the text to the loader from memory, then checks the returned count, the loaded words, the
// fill value behind them and the window size.
TEST_P(Image, LoadsWordsAndFillsTheRest) {
    const ImageCase& c = GetParam();
    // fmemopen takes a pointer to writable memory, so the literal is copied first. The copy must
    // outlive the stream.
    std::string text = c.text;
    // A length of zero may be refused by fmemopen, so the empty text is passed as one byte, its
    // terminating null. That byte is no hex digit and yields no word.
    std::FILE* f = fmemopen(text.data(), text.size() + (text.empty() ? 1 : 0), "r");
    ASSERT_NE(f, nullptr);
    for (auto& w : machine.program) w = 0x1111;  // the loader must fill, not assume
    const int count = load_image(m, f);
    std::fclose(f);
    EXPECT_EQ(count, static_cast<int>(c.words.size()));
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(machine.program[i], c.words[i]) << i;
    // Counting the wrong words gives one failure instead of thousands when the fill is missing.
    int not_filled = 0;
    for (int i = static_cast<int>(c.words.size()); i < kProgramWords; ++i)
        not_filled += machine.program[i] != 0xFFFF;
    EXPECT_EQ(not_filled, 0);
    // No row holds more than three words, so the smallest window is expected throughout.
    EXPECT_EQ(machine.rom_size, 2048);
}

INSTANTIATE_TEST_SUITE_P(Cases, Image, testing::ValuesIn(kImageCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Offers 8200 words where 8192 are taken. Word i has the value i, so finding 8191 in the last
// place shows that none of the eight surplus words replaced it.
TEST_F(DriverTest, ImageStopsAfter8192Words) {
    std::string text;
    for (int i = 0; i < 8200; ++i) {
        // Four digits, the line end and the terminating null take six bytes; the highest value,
        // 8199, is 2007 in hex and fits the four digits.
        char word[8];
        std::snprintf(word, sizeof word, "%04x\n", i & 0xFFFF);
        text += word;
    }
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(load_image(m, f), 8192);
    std::fclose(f);
    EXPECT_EQ(machine.program[8191], 8191);
    EXPECT_EQ(machine.rom_size, 8192);
}

// One word past the 1024 that still get 2048, this time checked through load_image and the size it
// stores in the machine.
TEST_F(DriverTest, ImageOf1025WordsGetsLargerWindow) {
    std::string text;
    for (int i = 0; i < 1025; ++i) text += "0000\n";
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(load_image(m, f), 1025);
    std::fclose(f);
    EXPECT_EQ(machine.rom_size, 4096);
}

// An image file for the command line to run.
std::string image_file(const char* name, const char* text) {
    // TempDir ends in a path separator, so the name can be appended directly. Callers use
    // different names so that their images do not overwrite each other.
    const std::string path = testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
        std::fputs(text, f);
        std::fclose(f);
    }
    return path;
}

// State of a sink that refuses all output: the errno value to report, and how often it was called.
struct FailingSink {
    int err;
    int calls = 0;
};

bool fail_with(void* user, const char*, size_t) {
    auto* sink = static_cast<FailingSink*>(user);
    ++sink->calls;
    // Set last, so that nothing in between can change it. The expected messages differ by this
    // value alone.
    errno = sink->err;
    return false;
}

// Output that cannot be written ends the run with status 1 and one
// message, and is not tried again; a reader that went away (EPIPE) ends
// it without a message.
TEST(CommandLine, LostOutputEndsTheRun) {
    // ldi r16, 1; rjmp back to it: a line every other step, forever.
    const std::string path = image_file("lost_output.mem", "e001\ncffe\n");
    struct Case {
        int err;
        const char* message;
    };
    // The end of the first message is the C library's own text for ENOSPC.
    const Case cases[] = {
        {ENOSPC, "quorvik: cannot write the trace to standard output: No space left on device\n"},
        {EPIPE, ""},
    };
    for (const Case& c : cases) {
        FailingSink sink{c.err};
        // With a line every other step, this many loops would give about a million lines, far more
        // than a run that noticed the failure gets to produce.
        std::vector<char*> argv{const_cast<char*>("quorvik"), const_cast<char*>("-l"), const_cast<char*>("2000000"),
                                const_cast<char*>("-f"), const_cast<char*>(path.c_str())};
        CliHarness harness;
        harness.sink = fail_with;
        harness.sink_user = &sink;
        std::fflush(stderr);
        testing::internal::CaptureStderr();
        const int status = run_command_line(static_cast<int>(argv.size()), argv.data(), harness);
        std::fflush(stderr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.err;
        EXPECT_EQ(status, 1) << c.err;
        // A second call would mean that the run went on after the failure or offered the same
        // output again.
        EXPECT_EQ(sink.calls, 1) << c.err;
    }
}

// Pending trace output goes out before a diagnostic, so a merged stream
// keeps the order in which things happened: the unknown word's warning
// comes after the line of the instruction before it.
TEST(CommandLine, TraceGoesOutBeforeTheWarning) {
    const std::string path = image_file("warning_order.mem", "e001\nffff\n");
    // What the sink has received, and how much was on standard error when its first write came; -1
    // means no write yet.
    struct Seen {
        std::string text;
        long stderr_size_at_first_write = -1;
    } seen;
    CliHarness harness;
    // The lambda captures nothing, so it reaches its state through user, as the plain function
    // sinks do.
    harness.sink = [](void* user, const char* data, size_t size) {
        auto* s = static_cast<Seen*>(user);
        struct stat st;
        // While captured, descriptor 2 is a regular file, so its size is the number of bytes
        // written to standard error so far. Only the first write is measured.
        if (s->stderr_size_at_first_write < 0 && fstat(STDERR_FILENO, &st) == 0)
            s->stderr_size_at_first_write = static_cast<long>(st.st_size);
        s->text.append(data, size);
        return true;
    };
    harness.sink_user = &seen;
    std::vector<char*> argv{const_cast<char*>("quorvik"), const_cast<char*>("-l"), const_cast<char*>("2"),
                            const_cast<char*>("-f"), const_cast<char*>(path.c_str())};
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    // An unknown word only warns: it uses up the second loop, prints no trace line, and the run
    // still ends with status 0.
    EXPECT_EQ(run_command_line(static_cast<int>(argv.size()), argv.data(), harness), 0);
    std::fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "decoder:59: WARNING: Unknown opcode: 0xffff\n");
    EXPECT_EQ(seen.text, "L r16 = 01 : PC 0000 FLAGS 00 SP 0000\n");
    // Had the warning gone out first, the size would be the length of its text instead of 0.
    EXPECT_EQ(seen.stderr_size_at_first_write, 0);
}

// A refused combination: the trace before it, the error after it on
// standard error, status 1.
TEST(CommandLine, UndefinedCombinationEndsTheRun) {
    // ldi r26, 5; st X+, r26
    const std::string path = image_file("undefined.mem", "e0a5\n93ad\n");
    std::string out, err;
    // X is the pair r27:r26, so the store's post-increment changes the very register being stored.
    // No -l is given, so the stop comes from that instruction and not from the loop limit.
    EXPECT_EQ(run_cli({"-f", path.c_str()}, &out, &err), 1);
    EXPECT_EQ(out, "L r26 = 05 : PC 0000 FLAGS 00 SP 0000\n");
    EXPECT_EQ(err, "\ndecoder:2348: ERROR: Results of operation are undefined: 0x93ad\n\n");
}

// On Linux, fopen can open a directory for reading and only the reads fail, so a successful fopen
// is not enough for open_image to return a stream.
TEST(OpenImage, DirectoryAndMissingFileCannotBeOpened) {
    EXPECT_EQ(open_image("."), nullptr);
    EXPECT_EQ(open_image("/nonexistent/rom_data.mem"), nullptr);
}

}  // namespace
