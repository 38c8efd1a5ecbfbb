// The shim's comparison, without a simulator: the retire rows a correct
// core would report for a small program (worked out from the instruction
// semantics, the words checked with avr-objdump), then each field spoiled
// in turn, which must be caught as that field and no other.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "qv_dpi.h"
#include "quorvik/quorvik.h"

namespace {

// ldi r17,0x9f / out 0x3d,r17 / ldi r26,0x60 / ldi r27,0x00 / ldi r16,0x5a /
// st X+,r16 / rcall .+0 / sleep
const std::vector<uint16_t> kProgram = {0xe91f, 0xbf1d, 0xe6a0, 0xe0b0, 0xe50a, 0x930d, 0xd000, 0x9588};

struct Reg {
    int num, val;
    bool quiet;
};
struct Store {
    int addr, val;
};
struct Row {
    int pc, insn, pc_next, sreg, sp, sleep, undefined;
    std::vector<Reg> regs;
    std::vector<Store> stores;
};

// What the core retires for kProgram. The store of st X+ lands at 0x0060;
// rcall pushes the return address 0x0007 low byte first, at SP 0x9f, then
// 0x9e, leaving SP 0x9d.
std::vector<Row> good_rows() {
    return {
        {0, 0xe91f, 1, 0, 0x0000, 0, 0, {{17, 0x9f, false}}, {}},
        {1, 0xbf1d, 2, 0, 0x009f, 0, 0, {}, {}},
        {2, 0xe6a0, 3, 0, 0x009f, 0, 0, {{26, 0x60, false}}, {}},
        {3, 0xe0b0, 4, 0, 0x009f, 0, 0, {{27, 0x00, false}}, {}},
        {4, 0xe50a, 5, 0, 0x009f, 0, 0, {{16, 0x5a, false}}, {}},
        {5, 0x930d, 6, 0, 0x009f, 0, 0, {}, {{0x060, 0x5a}}},
        {6, 0xd000, 7, 0, 0x009d, 0, 0, {}, {{0x09f, 0x07}, {0x09e, 0x00}}},
        {7, 0x9588, 8, 0, 0x009d, 1, 0, {}, {}},
    };
}

// ctest runs the cases as parallel processes: each writes files of its own.
std::string write_image(const std::string& name, const std::vector<uint16_t>& words) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name)).string();
    std::ofstream out(path);
    for (uint16_t w : words) {
        char line[8];
        std::snprintf(line, sizeof line, "%04x\n", w);
        out << line;
    }
    return path;
}

constexpr int kAll = QV_DPI_CHECK_ORDER | QV_DPI_CHECK_PC | QV_DPI_CHECK_OPCODE | QV_DPI_CHECK_PC_NEXT |
                     QV_DPI_CHECK_REGS | QV_DPI_CHECK_STORES | QV_DPI_CHECK_SREG | QV_DPI_CHECK_SP |
                     QV_DPI_CHECK_SLEEP | QV_DPI_CHECK_UNDEFINED;

class Checker : public testing::Test {
protected:
    void SetUp() override { load(kProgram, "qv_dpi_test.mem"); }
    void TearDown() override {
        qv_dpi_destroy(h);
        for (const std::string& p : written) std::filesystem::remove(p);
    }

    void load(const std::vector<uint16_t>& words, const std::string& name) {
        if (h) qv_dpi_destroy(h);
        h = qv_dpi_create();
        ASSERT_NE(h, nullptr);
        written.push_back(write_image(name, words));
        ASSERT_EQ(qv_dpi_load(h, written.back().c_str()), 0) << qv_dpi_error(h);
        order = 0;
    }

    // Packs a row the way the simulator hands the retire port over.
    int check(const Row& r, int mask = kAll) {
        svBitVecVal num[1] = {0}, val[1] = {0}, quiet[1] = {0}, addr[1] = {0}, sval[1] = {0};
        for (size_t i = 0; i < r.regs.size(); ++i) {
            num[0] |= svBitVecVal(r.regs[i].num) << (5 * i);
            val[0] |= svBitVecVal(r.regs[i].val) << (8 * i);
            quiet[0] |= svBitVecVal(r.regs[i].quiet) << i;
        }
        for (size_t i = 0; i < r.stores.size(); ++i) {
            addr[0] |= svBitVecVal(r.stores[i].addr) << (11 * i);
            sval[0] |= svBitVecVal(r.stores[i].val) << (8 * i);
        }
        return qv_dpi_check(h, mask, order++, r.pc, r.insn, r.pc_next, r.sreg, r.sp, r.sleep, r.undefined,
                            int(r.regs.size()), num, val, quiet, int(r.stores.size()), addr, sval);
    }

    void run_good_until(size_t row) {
        const std::vector<Row> rows = good_rows();
        for (size_t i = 0; i < row; ++i) ASSERT_EQ(check(rows[i]), QV_DPI_MATCH) << "row " << i << qv_dpi_report(h);
    }

    void* h = nullptr;
    long long order = 0;
    std::vector<std::string> written;
};

TEST_F(Checker, CorrectCoreMatchesToSleep) {
    for (const Row& r : good_rows()) {
        ASSERT_EQ(check(r), QV_DPI_MATCH) << qv_dpi_report(h);
        EXPECT_STREQ(qv_dpi_report(h), "");
    }
    EXPECT_EQ(qv_dpi_rec_sleep(h), 1);
    EXPECT_EQ(qv_dpi_steps(h), 8);
}

struct Spoil {
    const char* name;
    size_t row;
    void (*change)(Row&);
    int want;
    const char* field_text;  // the report's "field:" line names it
};

const Spoil kSpoils[] = {
    {"pc", 0, [](Row& r) { r.pc = 1; }, QV_DPI_DIFF_PC, "PC (ret_pc)"},
    {"opcode", 2, [](Row& r) { r.insn = 0xe6a1; }, QV_DPI_DIFF_OPCODE, "opcode"},
    {"reg_value", 4, [](Row& r) { r.regs[0].val = 0x5b; }, QV_DPI_DIFF_REG_VALUE, "register value"},
    {"reg_number", 0, [](Row& r) { r.regs[0].num = 18; }, QV_DPI_DIFF_REG_NUMBER, "register number"},
    // Number 1 is the same register as 17 in the core, but the trace names
    // the register as encoded, and so must the port.
    {"reg_number_folded", 0, [](Row& r) { r.regs[0].num = 1; }, QV_DPI_DIFF_REG_NUMBER, "register number"},
    {"reg_extra", 1, [](Row& r) { r.regs.push_back({16, 0, false}); }, QV_DPI_DIFF_REG_COUNT, "number of register"},
    {"reg_missing", 3, [](Row& r) { r.regs.clear(); }, QV_DPI_DIFF_REG_COUNT, "number of register"},
    {"store_address", 5, [](Row& r) { r.stores[0].addr = 0x061; }, QV_DPI_DIFF_STORE_ADDRESS, "store address"},
    {"store_second_value", 6, [](Row& r) { r.stores[1].val = 0x07; }, QV_DPI_DIFF_STORE_VALUE, "store value"},
    {"store_order", 6, [](Row& r) { std::swap(r.stores[0], r.stores[1]); }, QV_DPI_DIFF_STORE_ADDRESS,
     "store address"},
    {"store_missing", 6, [](Row& r) { r.stores.pop_back(); }, QV_DPI_DIFF_STORE_COUNT, "number of stores"},
    {"sreg", 3, [](Row& r) { r.sreg = 0x02; }, QV_DPI_DIFF_SREG, "SREG after"},
    {"sp", 1, [](Row& r) { r.sp = 0x0000; }, QV_DPI_DIFF_SP, "SP after"},
    {"pc_next", 6, [](Row& r) { r.pc_next = 8; }, QV_DPI_DIFF_PC_NEXT, "next PC"},
    {"sleep_missed", 7, [](Row& r) { r.sleep = 0; }, QV_DPI_DIFF_SLEEP, "sleep"},
    {"undefined_claimed", 2, [](Row& r) { r.undefined = 1; }, QV_DPI_DIFF_UNDEFINED, "undefined"},
};

void PrintTo(const Spoil& s, std::ostream* os) { *os << s.name; }

class SpoiledField : public Checker, public testing::WithParamInterface<Spoil> {};

TEST_P(SpoiledField, IsReportedAsThatField) {
    const Spoil& s = GetParam();
    run_good_until(s.row);
    Row r = good_rows()[s.row];
    s.change(r);
    EXPECT_EQ(check(r), s.want);
    const std::string report = qv_dpi_report(h);
    EXPECT_NE(report.find("MISMATCH at retired instruction " + std::to_string(s.row) + "\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find(std::string("  field:       ") + s.field_text), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoiledField, testing::ValuesIn(kSpoils),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Checker, FieldsSwitchedOffAreNotCompared) {
    std::vector<Row> rows = good_rows();
    for (Row& r : rows) {
        r.sp = 0x1234;
        r.sreg = 0xff;
        r.stores.clear();
        r.pc_next = 0;
    }
    const int mask = kAll & ~(QV_DPI_CHECK_SP | QV_DPI_CHECK_SREG | QV_DPI_CHECK_STORES | QV_DPI_CHECK_PC_NEXT);
    for (const Row& r : rows) ASSERT_EQ(check(r, mask), QV_DPI_MATCH) << qv_dpi_report(h);
}

// st X+ updates r26 and r27 quietly. A core that reports those writes
// (flagged quiet) matches whether or not they are compared; one that is
// asked to have them compared but leaves them out does not.
TEST_F(Checker, QuietPointerUpdatesOnlyWhenAsked) {
    Row reported = good_rows()[5];
    reported.regs = {{26, 0x61, true}, {27, 0x00, true}};
    const Row unreported = good_rows()[5];
    const int with_quiet = kAll | QV_DPI_CHECK_QUIET;

    run_good_until(5);
    EXPECT_EQ(check(reported, with_quiet), QV_DPI_MATCH) << qv_dpi_report(h);
    load(kProgram, "qv_dpi_test.mem");
    run_good_until(5);
    EXPECT_EQ(check(reported), QV_DPI_MATCH) << qv_dpi_report(h);
    load(kProgram, "qv_dpi_test.mem");
    run_good_until(5);
    EXPECT_EQ(check(unreported, with_quiet), QV_DPI_DIFF_REG_COUNT);
    load(kProgram, "qv_dpi_test.mem");
    run_good_until(5);
    Row wrong = reported;
    wrong.regs[0].val = 0x60;
    EXPECT_EQ(check(wrong, with_quiet), QV_DPI_DIFF_REG_VALUE);
}

// ld r26, X+ is undefined: nothing of it runs and the run is over. Both
// sides saying so is a match, whatever else the core drives.
TEST_F(Checker, UndefinedCombination) {
    load({0x91ad}, "qv_dpi_undefined.mem");
    EXPECT_EQ(check({0, 0x91ad, 0, 0, 0, 0, 1, {{26, 0x12, false}}, {}}), QV_DPI_MATCH) << qv_dpi_report(h);
    EXPECT_EQ(qv_dpi_rec_undefined(h), 1);
    load({0x91ad}, "qv_dpi_undefined.mem");
    EXPECT_EQ(check({0, 0x91ad, 1, 0, 0, 0, 0, {{26, 0x00, false}}, {}}), QV_DPI_DIFF_UNDEFINED);
}

TEST_F(Checker, ReportShowsBothSidesAndTheModelRecord) {
    run_good_until(6);
    Row r = good_rows()[6];
    r.stores[0].val = 0x08;
    ASSERT_EQ(check(r), QV_DPI_DIFF_STORE_VALUE);
    const std::string report = qv_dpi_report(h);
    for (const char* want : {"  instruction: PC 0006  d000  rcall", "  entry:       store 0\n",
                             "  rtl:         mem[009f] = 08\n", "  model:       mem[009f] = 07\n",
                             "    S mem[009f] = 07 : PC 0006 FLAGS 00 SP 009e\n",
                             "    S mem[009e] = 00 : PC 0007 FLAGS 00 SP 009d\n"})
        EXPECT_NE(report.find(want), std::string::npos) << want << "\nin:\n" << report;
}

// ret_st_count is two bits wide; 3 is outside the port's range and must
// fail even where the first two entries agree.
TEST_F(Checker, StoreCountBeyondThePortFails) {
    run_good_until(6);
    Row r = good_rows()[6];
    r.stores.push_back({0x09d, 0x00});
    EXPECT_EQ(check(r), QV_DPI_DIFF_STORE_COUNT);
    EXPECT_NE(std::string(qv_dpi_report(h)).find("  rtl:         3: mem[009f] = 07, mem[009e] = 00 and 1 more\n"),
              std::string::npos)
        << qv_dpi_report(h);
}

// A C++ harness passes counts without the port's two bits: ld r16, X+
// writes three registers (two quietly), and a fourth the core claims must
// fail although the first three agree.
TEST_F(Checker, RegisterCountBeyondThePortFails) {
    load({0xe6a0, 0x910d}, "qv_dpi_ld.mem");  // ldi r26, 0x60 / ld r16, X+
    ASSERT_EQ(check({0, 0xe6a0, 1, 0, 0, 0, 0, {{26, 0x60, false}}, {}}), QV_DPI_MATCH) << qv_dpi_report(h);
    const Row ld = {1, 0x910d, 2, 0, 0, 0, 0, {{16, 0x00, false}, {26, 0x61, true}, {27, 0x00, true}, {16, 0, false}}, {}};
    EXPECT_EQ(check(ld, kAll | QV_DPI_CHECK_QUIET), QV_DPI_DIFF_REG_COUNT) << qv_dpi_report(h);
    int e[7];
    EXPECT_EQ(qv_dpi_rec_event(h, 0, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5], &e[6], nullptr), -1);
}

TEST_F(Checker, OrderIsTheModelsStepCount) {
    run_good_until(2);
    order = 3;  // the core skipped a number
    EXPECT_EQ(check(good_rows()[2]), QV_DPI_DIFF_ORDER);
}

TEST(DpiSetup, LoadErrorNamesTheFile) {
    void* h = qv_dpi_create();
    EXPECT_EQ(qv_dpi_load(h, "/nonexistent/x.mem"), QV_ERR_IO);
    EXPECT_NE(std::string(qv_dpi_error(h)).find("/nonexistent/x.mem"), std::string::npos);
    EXPECT_NE(qv_dpi_load(h, ""), 0);
    qv_dpi_destroy(h);
}

// An ELF file asked for that cannot be one is refused with the reason,
// never taken as a program that names no source.
TEST(DpiSetup, SourceThatIsNoElfFileIsRefused) {
    void* h = qv_dpi_create();
    EXPECT_EQ(qv_dpi_load_source(h, "/nonexistent/prog.elf"), QV_ERR_IO);
    EXPECT_NE(std::string(qv_dpi_error(h)).find("/nonexistent/prog.elf"), std::string::npos);
    EXPECT_EQ(qv_dpi_load_source(h, "/dev/null"), QV_ERR_FORMAT);
    EXPECT_NE(std::string(qv_dpi_error(h)).find("not an ELF file"), std::string::npos);
    EXPECT_EQ(qv_dpi_load_source(h, ""), QV_ERR_ARGUMENT);
    qv_dpi_destroy(h);
}

// ---------------------------------------------------------------- state
// The design's side of the end-of-run compare, as a core's exported
// qv_state_read gives it: here a second machine that ran the same
// program (what a correct core holds), with locations spoiled on purpose
// and spaces it does not give.
struct FakeCore {
    qv_machine* machine = nullptr;
    std::map<std::pair<int, int>, int> spoiled;  // (space, index) -> value
    int missing_space = -1;                      // answers -1 for every location of it
} fake;

}  // namespace

extern "C" int qv_state_read(int space, int index) {
    if (space == fake.missing_space) return -1;
    if (auto it = fake.spoiled.find({space, index}); it != fake.spoiled.end()) return it->second;
    qv_machine* m = fake.machine;
    uint8_t b = 0;
    uint16_t w = 0;
    switch (space) {
        case QV_DPI_STATE_REG: return index < 16 ? qv_get_reg(m, unsigned(index)) : -1;
        case QV_DPI_STATE_SREG: return qv_get_sreg(m);
        case QV_DPI_STATE_SP: return qv_get_sp(m);
        case QV_DPI_STATE_PC: return qv_get_pc(m);
        case QV_DPI_STATE_RAM: return qv_peek_ram(m, unsigned(index), &b) == QV_OK ? b : -1;
        case QV_DPI_STATE_IO: return qv_get_io(m, unsigned(index));
        case QV_DPI_STATE_PROGRAM: return qv_peek_program(m, unsigned(index), &w) == QV_OK ? w : -1;
        default: return -1;
    }
}

namespace {

class EndState : public Checker {
protected:
    void SetUp() override {
        Checker::SetUp();
        fake = FakeCore{};
        fake.machine = qv_create();
        ASSERT_EQ(qv_load_words(fake.machine, kProgram.data(), kProgram.size()), QV_OK);
        ASSERT_EQ(qv_run(fake.machine, 100, nullptr, nullptr, nullptr), QV_SLEEP);
        static bool registered = false;  // one design per process, as in a simulation
        if (!registered) qv_dpi_state_source();
        registered = true;
        run_good_until(good_rows().size());
    }
    void TearDown() override {
        qv_destroy(fake.machine);
        fake = FakeCore{};
        Checker::TearDown();
    }
    std::string report() const { return qv_dpi_report(h); }
};

TEST_F(EndState, EqualStateSaysWhatWasCompared) {
    EXPECT_EQ(qv_dpi_compare_state(h, 16), 0) << report();
    EXPECT_STREQ(qv_dpi_state_summary(h),
                 "end state equal (registers, SREG, SP, PC, I/O latches, RAM, program memory)");
}

// One location of each space, spoiled, is named with both values.
struct StateSpoil {
    int space, index, value;
    const char* line;
};
const StateSpoil kStateSpoils[] = {
    {QV_DPI_STATE_REG, 0, 0x5b, "  r16: rtl 5b, model 5a"},
    {QV_DPI_STATE_SREG, 0, 0x01, "  SREG: rtl 01, model 00"},
    {QV_DPI_STATE_SP, 0, 0x009f, "  SP: rtl 009f, model 009d"},
    {QV_DPI_STATE_PC, 0, 0x0007, "  PC: rtl 0007, model 0008"},  // SLEEP at 0007 leaves PC on 0008
    {QV_DPI_STATE_IO, 0x32, 0x00, "  io[0x32]: rtl 00, model 80"},
    {QV_DPI_STATE_RAM, 0x060, 0x00, "  ram[0060]: rtl 00, model 5a"},
    {QV_DPI_STATE_RAM, 0x7ff, 0x01, "  ram[07ff]: rtl 01, model 00"},
    {QV_DPI_STATE_PROGRAM, 7, 0x0000, "  program[0007]: rtl 0000, model 9588"},
};

TEST_F(EndState, EachSpaceSpoiledIsReported) {
    for (const StateSpoil& s : kStateSpoils) {
        fake.spoiled = {{{s.space, s.index}, s.value}};
        EXPECT_EQ(qv_dpi_compare_state(h, 16), 1) << s.line;
        EXPECT_NE(report().find(std::string(s.line) + "\n"), std::string::npos) << report();
        EXPECT_STREQ(qv_dpi_state_summary(h), "end state differs at 1 location");
    }
}

TEST_F(EndState, ListIsBoundedAndCounted) {
    for (int i = 0; i < 40; ++i) fake.spoiled[{QV_DPI_STATE_RAM, 0x100 + i}] = 0xee;
    EXPECT_EQ(qv_dpi_compare_state(h, 5), 40);
    const std::string r = report();
    EXPECT_NE(r.find("  ram[0104]: rtl ee, model 00\n  ... and 35 more (40 locations differ)\n"), std::string::npos) << r;
    EXPECT_EQ(r.find("ram[0105]"), std::string::npos) << r;
}

TEST_F(EndState, SpaceTheCoreDoesNotGiveIsSaid) {
    fake.missing_space = QV_DPI_STATE_PROGRAM;
    EXPECT_EQ(qv_dpi_compare_state(h, 16), 0);
    EXPECT_STREQ(qv_dpi_state_summary(h), "end state equal where the core gives it; not given by the core: program memory");
}

TEST_F(EndState, NamedScopeWithoutASimulatorIsRefused) {
    qv_dpi_set_state_scope(h, "TOP.nowhere");
    EXPECT_EQ(qv_dpi_compare_state(h, 16), -1);
    EXPECT_NE(std::string(qv_dpi_state_summary(h)).find("end state not compared"), std::string::npos);
}

// A reset restarts the model; with the core's RAM when asked (a store the
// reset cut off included: here 0x77 at 0x0200), else with its own.
TEST_F(EndState, ResetTakesTheCoresRam) {
    fake.spoiled = {{{QV_DPI_STATE_RAM, 0x200}, 0x77}};
    EXPECT_EQ(qv_dpi_reset(h, 1), 1);
    EXPECT_EQ(qv_dpi_steps(h), 0);
    order = 0;
    run_good_until(good_rows().size());
    EXPECT_EQ(qv_dpi_compare_state(h, 16), 0) << report();
}

TEST_F(EndState, ResetWithoutTheCoreKeepsTheModelsRam) {
    fake.spoiled = {{{QV_DPI_STATE_RAM, 0x200}, 0x77}};
    EXPECT_EQ(qv_dpi_reset(h, 0), -1);
    order = 0;
    run_good_until(good_rows().size());
    EXPECT_EQ(qv_dpi_compare_state(h, 16), 1);
    EXPECT_NE(report().find("  ram[0200]: rtl 77, model 00\n"), std::string::npos) << report();
}

// What the shim answers a harness that does what it should not: each
// answer documented, nothing cut, nothing freed under a step.
TEST(DpiSetup, RefusalsAndErrors) {
    struct Ctx {
        void* h;
        int inner = -1;
        bool destroy = false;
    };
    const struct {
        const char* name;
        std::function<void()> check;
    } cases[] = {
        {"step_before_a_load", [] {
             void* h = qv_dpi_create();
             EXPECT_EQ(qv_dpi_step(h), QV_ERR_ARGUMENT);
             EXPECT_NE(std::string(qv_dpi_error(h)).find("no image loaded"), std::string::npos) << qv_dpi_error(h);
             EXPECT_EQ(qv_dpi_steps(h), 0);
             EXPECT_EQ(qv_dpi_check(h, kAll, 0, 0, 0xffff, 1, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr,
                                    nullptr),
                       QV_DPI_MODEL_FAILED);
             EXPECT_NE(std::string(qv_dpi_report(h)).find("no image loaded"), std::string::npos) << qv_dpi_report(h);
             qv_dpi_destroy(h);
         }},
        {"elf_file_as_the_image", [] {
             const std::string path = write_image("qv_dpi_elf.mem", {});
             std::ofstream(path, std::ios::binary) << "\x7f" "ELF\1\1\1" << std::string(60, '\0');
             void* h = qv_dpi_create();
             EXPECT_EQ(qv_dpi_load(h, path.c_str()), QV_ERR_FORMAT);
             EXPECT_NE(std::string(qv_dpi_error(h)).find("an ELF file"), std::string::npos) << qv_dpi_error(h);
             EXPECT_EQ(qv_dpi_step(h), QV_ERR_ARGUMENT);  // still nothing loaded
             qv_dpi_destroy(h);
             std::filesystem::remove(path);
         }},
        {"long_missing_path_whole", [] {
             const std::string path = "/nonexistent/" + std::string(300, 'p') + ".mem";
             void* h = qv_dpi_create();
             EXPECT_EQ(qv_dpi_load(h, path.c_str()), QV_ERR_IO);
             EXPECT_EQ(std::string(qv_dpi_error(h)), path + ": cannot open: No such file or directory");
             qv_dpi_destroy(h);
         }},
        {"hook_steps_the_handle_inside_its_step", [] {
             qv_machine* m = qv_create();
             const uint16_t in_r16[] = {0xb103};  // in r16, 0x03
             qv_load_words(m, in_r16, 1);
             qv_dpi_register("dpi_test.reentry", m);
             Ctx c{qv_dpi_attach("dpi_test.reentry")};
             qv_set_io_read_hook(m, [](void* u, uint8_t, uint8_t v) -> uint8_t {
                 Ctx& x = *static_cast<Ctx*>(u);
                 x.inner = qv_dpi_step(x.h);
                 return v;
             }, &c);
             EXPECT_EQ(qv_dpi_step(c.h), QV_OK);
             EXPECT_EQ(c.inner, QV_ERR_BUSY);
             EXPECT_EQ(qv_step_count(m), 1u);
             EXPECT_EQ(qv_dpi_rec_next_pc(c.h), 1);
             qv_dpi_destroy(c.h);
             qv_dpi_register("dpi_test.reentry", nullptr);
             qv_destroy(m);
         }},
        {"hook_destroys_the_handle_inside_its_step", [] {
             qv_machine* m = qv_create();
             const uint16_t in_r16[] = {0xb103};
             qv_load_words(m, in_r16, 1);
             qv_dpi_register("dpi_test.reentry", m);
             Ctx c{qv_dpi_attach("dpi_test.reentry")};
             qv_set_io_read_hook(m, [](void* u, uint8_t, uint8_t v) -> uint8_t {
                 qv_dpi_destroy(static_cast<Ctx*>(u)->h);  // freed when the step ends
                 return v;
             }, &c);
             EXPECT_EQ(qv_dpi_step(c.h), QV_OK);
             EXPECT_EQ(qv_step_count(m), 1u);  // the machine stays its owner's
             qv_dpi_register("dpi_test.reentry", nullptr);
             qv_destroy(m);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// A harness's own machine, borrowed by name: checks step it, and dropping
// the borrowed handle leaves the machine to its owner.
TEST(DpiSetup, RegisteredMachineIsBorrowed) {
    qv_machine* m = qv_create();
    ASSERT_EQ(qv_load_words(m, kProgram.data(), kProgram.size()), QV_OK);
    EXPECT_EQ(qv_dpi_attach("dpi_test.model"), nullptr);
    ASSERT_EQ(qv_dpi_register("dpi_test.model", m), 0);
    void* h = qv_dpi_attach("dpi_test.model");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qv_dpi_step(h), QV_OK);
    EXPECT_EQ(qv_dpi_rec_opcode(h), 0xe91f);
    qv_dpi_destroy(h);
    EXPECT_EQ(qv_step_count(m), 1u);
    EXPECT_EQ(qv_get_reg(m, 17), 0x9f);
    qv_dpi_register("dpi_test.model", nullptr);
    EXPECT_EQ(qv_dpi_attach("dpi_test.model"), nullptr);
    qv_destroy(m);
}

// The package's constants are a second copy of the header's: a mask bit
// that meant one field in SystemVerilog and another in C would switch off
// the wrong comparison without any test noticing.
TEST(DpiPackage, ConstantsAgreeWithTheHeader) {
    std::ifstream in(QV_COSIM_PKG);
    ASSERT_TRUE(in) << QV_COSIM_PKG;
    std::stringstream text;
    text << in.rdbuf();
    const std::string pkg = text.str();
    std::map<std::string, long> found;
    const std::regex constant(R"(localparam int (QV_\w+)\s*=\s*(?:1 << (\d+)|(-?\d+));)");
    for (auto it = std::sregex_iterator(pkg.begin(), pkg.end(), constant); it != std::sregex_iterator(); ++it)
        found[(*it)[1]] = (*it)[2].matched ? 1L << std::stol((*it)[2]) : std::stol((*it)[3]);
    const std::map<std::string, long> want = {
        {"QV_CHECK_ORDER", QV_DPI_CHECK_ORDER},     {"QV_CHECK_PC", QV_DPI_CHECK_PC},
        {"QV_CHECK_OPCODE", QV_DPI_CHECK_OPCODE},   {"QV_CHECK_PC_NEXT", QV_DPI_CHECK_PC_NEXT},
        {"QV_CHECK_REGS", QV_DPI_CHECK_REGS},       {"QV_CHECK_QUIET", QV_DPI_CHECK_QUIET},
        {"QV_CHECK_STORES", QV_DPI_CHECK_STORES},   {"QV_CHECK_SREG", QV_DPI_CHECK_SREG},
        {"QV_CHECK_SP", QV_DPI_CHECK_SP},           {"QV_CHECK_SLEEP", QV_DPI_CHECK_SLEEP},
        {"QV_CHECK_UNDEFINED", QV_DPI_CHECK_UNDEFINED}, {"QV_MATCH", QV_DPI_MATCH},
        {"QV_MODEL_FAILED", QV_DPI_MODEL_FAILED},   {"QV_REC_SLEEP", QV_REC_SLEEP},
        {"QV_REC_UNDEFINED", QV_REC_UNDEFINED},     {"QV_STATE_REG", QV_DPI_STATE_REG},
        {"QV_STATE_SREG", QV_DPI_STATE_SREG},       {"QV_STATE_SP", QV_DPI_STATE_SP},
        {"QV_STATE_PC", QV_DPI_STATE_PC},           {"QV_STATE_RAM", QV_DPI_STATE_RAM},
        {"QV_STATE_IO", QV_DPI_STATE_IO},           {"QV_STATE_PROGRAM", QV_DPI_STATE_PROGRAM},
    };
    EXPECT_EQ(found, want);
}

}  // namespace
