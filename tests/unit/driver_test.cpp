// The front end's pieces that a whole run shows only indirectly: the
// command-line grammar, the image parser and the window size it picks.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "machine_test.h"

namespace {

struct ArgsCase {
    const char* name;
    std::vector<const char*> args;  // after the program name
    int32_t loops;
    const char* rom_file;
    bool debug, exbi, core_id;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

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
    std::vector<char*> argv{const_cast<char*>("quorvik")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    std::string err;
    EXPECT_EQ(run_end_status([&] { parse_command_line(static_cast<int>(argv.size()), argv.data()); },
                             &err),
              -1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(run_config.loops, c.loops);
    EXPECT_STREQ(run_config.rom_file, c.rom_file);
    EXPECT_EQ(run_config.debug_trace, c.debug);
    EXPECT_EQ(run_config.exbi, c.exbi);
    EXPECT_EQ(machine.status, c.core_id ? 0x81 : 0x80);
}

INSTANTIATE_TEST_SUITE_P(Cases, Args, testing::ValuesIn(kArgsCases),
                         [](const auto& i) { return std::string(i.param.name); });

const char kUsage[] =
    "usage quorvik [-l loops] [-f rom_file]\n"
    "   * additinal options: [ -1 ] [ -exbi ]\n"
    "      -1   : set processor id = 1\n"
    "      -exbi: support cbi/sbi extension\n";

class BadArgs : public MachineTest, public testing::WithParamInterface<std::vector<const char*>> {};

TEST_P(BadArgs, UsageAndStatusOne) {
    std::vector<char*> argv{const_cast<char*>("quorvik")};
    for (const char* a : GetParam()) argv.push_back(const_cast<char*>(a));
    std::string err;
    EXPECT_EQ(run_end_status([&] { parse_command_line(static_cast<int>(argv.size()), argv.data()); },
                             &err),
              1);
    EXPECT_EQ(err, kUsage);
    EXPECT_EQ(take_stdout(), "");
}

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
                             for (const char* arg : i.param) {
                                 std::string part = arg[0] == '-' ? arg + 1 : arg;
                                 for (char& ch : part)
                                     if (!(ch >= '0' && ch <= '9') && !(ch >= 'a' && ch <= 'z') &&
                                         !(ch >= 'A' && ch <= 'Z'))
                                         ch = '_';
                                 if (!name.empty()) name += '_';
                                 name += part.empty() ? std::string("empty") : part;
                             }
                             return name;
                         });

// The window must reach every word of the image.
using DriverTest = MachineTest;

TEST(RomSize, SmallestWindowHoldingTheImage) {
    const std::pair<int, int> cases[] = {{0, 2048},    {1, 2048},    {1024, 2048}, {1025, 4096},
                                         {1500, 4096}, {2047, 4096}, {2048, 4096}, {2049, 8192},
                                         {4095, 8192}, {4096, 8192}, {8192, 8192}};
    for (const auto& [count, size] : cases) EXPECT_EQ(rom_size_for(count), size) << count;
}

struct ImageCase {
    const char* name;
    const char* text;
    std::vector<uint16_t> words;  // loaded; everything after stays 0xFFFF
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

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

TEST_P(Image, LoadsWordsAndFillsTheRest) {
    const ImageCase& c = GetParam();
    std::string text = c.text;
    std::FILE* f = fmemopen(text.data(), text.size() + (text.empty() ? 1 : 0), "r");
    ASSERT_NE(f, nullptr);
    for (auto& w : machine.program) w = 0x1111;  // the loader must fill, not assume
    const int count = load_image(f);
    std::fclose(f);
    EXPECT_EQ(count, static_cast<int>(c.words.size()));
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(machine.program[i], c.words[i]) << i;
    int not_filled = 0;
    for (int i = static_cast<int>(c.words.size()); i < kProgramWords; ++i)
        not_filled += machine.program[i] != 0xFFFF;
    EXPECT_EQ(not_filled, 0);
    EXPECT_EQ(machine.rom_size, 2048);
}

INSTANTIATE_TEST_SUITE_P(Cases, Image, testing::ValuesIn(kImageCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(DriverTest, ImageStopsAfter8192Words) {
    std::string text;
    for (int i = 0; i < 8200; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "%04x\n", i & 0xFFFF);
        text += word;
    }
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(load_image(f), 8192);
    std::fclose(f);
    EXPECT_EQ(machine.program[8191], 8191);
    EXPECT_EQ(machine.rom_size, 8192);
}

TEST_F(DriverTest, ImageOf1025WordsGetsLargerWindow) {
    std::string text;
    for (int i = 0; i < 1025; ++i) text += "0000\n";
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(load_image(f), 1025);
    std::fclose(f);
    EXPECT_EQ(machine.rom_size, 4096);
}

TEST(OpenImage, DirectoryAndMissingFileCannotBeOpened) {
    EXPECT_EQ(open_image("."), nullptr);
    EXPECT_EQ(open_image("/nonexistent/rom_data.mem"), nullptr);
}

}  // namespace
