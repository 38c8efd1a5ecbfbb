// The opcode map: operands at each field's edges, the exact set of
// undecodable words, that no word fits two rows, and the fetch warning.
#include <set>
#include <ostream>
#include <string>

#include "decoder/fields.h"
#include "decoder/forms.h"
#include "machine_test.h"

namespace {

struct DecodeCase {
    uint16_t word;
    FormId form;
    int op1, op2;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << std::hex << "0x" << c.word; }

const DecodeCase kDecodeCases[] = {
    // Whole-word instructions and their undecodable neighbours.
    {0x0000, kForm_NOP, -1, -1},
    {0x0001, kFormUnknown, -1, -1},
    {0xFFFF, kFormUnknown, -1, -1},
    {0x9409, kForm_IJMP, -1, -1},
    {0x9419, kFormUnknown, -1, -1},
    {0x9508, kForm_RET, -1, -1},
    {0x9509, kForm_ICALL, -1, -1},
    {0x9518, kForm_RETI, -1, -1},
    {0x9588, kForm_SLEEP, -1, -1},
    {0x95A8, kForm_WDR, -1, -1},
    {0x95B8, kFormUnknown, -1, -1},
    {0x9528, kFormUnknown, -1, -1},
    // BSET / BCLR.
    {0x9408, kForm_BSET, 0, -1},
    {0x9478, kForm_BSET, 7, -1},
    {0x9488, kForm_BCLR, 0, -1},
    {0x94F8, kForm_BCLR, 7, -1},
    // Two five-bit registers; bit 9 is Rr's top bit, bit 8 Rd's.
    {0x2F01, kForm_MOV, 16, 17},
    {0x0C00, kForm_ADD, 0, 0},
    {0x0FFF, kForm_ADD, 31, 31},
    {0x0E00, kForm_ADD, 0, 16},
    {0x0D00, kForm_ADD, 16, 0},
    {0x0400, kForm_CPC, 0, 0},
    {0x07FF, kForm_CPC, 31, 31},
    {0x0800, kForm_SBC, 0, 0},
    {0x1000, kForm_CPSE, 0, 0},
    {0x1400, kForm_CP, 0, 0},
    {0x1800, kForm_SUB, 0, 0},
    {0x1C00, kForm_ADC, 0, 0},
    {0x2000, kForm_AND, 0, 0},
    {0x2400, kForm_EOR, 0, 0},
    {0x2800, kForm_OR, 0, 0},
    {0x2FFF, kForm_MOV, 31, 31},
    // Register 16..31 and an 8-bit constant.
    {0xE0FF, kForm_LDI, 31, 0x0F},
    {0xEFFF, kForm_LDI, 31, 0xFF},
    {0xE000, kForm_LDI, 16, 0x00},
    {0xEF00, kForm_LDI, 16, 0xF0},
    {0x3000, kForm_CPI, 16, 0},
    {0x4000, kForm_SBCI, 16, 0},
    {0x5000, kForm_SUBI, 16, 0},
    {0x6000, kForm_ORI, 16, 0},
    {0x7FFF, kForm_ANDI, 31, 0xFF},
    // One five-bit register.
    {0x900F, kForm_POP, 0, -1},
    {0x91FF, kForm_POP, 31, -1},
    {0x93FF, kForm_PUSH, 31, -1},
    {0x920F, kForm_PUSH, 0, -1},
    {0x9001, kForm_LD_Z_postinc, 0, -1},
    {0x9002, kForm_LD_Z_predec, 0, -1},
    {0x9009, kForm_LD_Y_postinc, 0, -1},
    {0x900A, kForm_LD_Y_predec, 0, -1},
    {0x900C, kForm_LD_X, 0, -1},
    {0x900D, kForm_LD_X_postinc, 0, -1},
    {0x900E, kForm_LD_X_predec, 0, -1},
    {0x91AD, kForm_LD_X_postinc, 26, -1},
    {0x9201, kForm_ST_Z_postinc, 0, -1},
    {0x9202, kForm_ST_Z_predec, 0, -1},
    {0x9209, kForm_ST_Y_postinc, 0, -1},
    {0x920A, kForm_ST_Y_predec, 0, -1},
    {0x920C, kForm_ST_X, 0, -1},
    {0x920D, kForm_ST_X_postinc, 0, -1},
    {0x920E, kForm_ST_X_predec, 0, -1},
    {0x93BD, kForm_ST_X_postinc, 27, -1},
    {0x9400, kForm_COM, 0, -1},
    {0x9401, kForm_NEG, 0, -1},
    {0x9402, kForm_SWAP, 0, -1},
    {0x9403, kForm_INC, 0, -1},
    {0x9405, kForm_ASR, 0, -1},
    {0x9406, kForm_LSR, 0, -1},
    {0x9407, kForm_ROR, 0, -1},
    {0x940A, kForm_DEC, 0, -1},
    {0x95FA, kForm_DEC, 31, -1},
    // Register bit tests and T transfers.
    {0xF800, kForm_BLD, 0, 0},
    {0xFA00, kForm_BST, 0, 0},
    {0xFC00, kForm_SBRC, 0, 0},
    {0xFDF7, kForm_SBRC, 31, 7},
    {0xFE00, kForm_SBRS, 0, 0},
    {0xFFF7, kForm_SBRS, 31, 7},
    {0xF808, kFormUnknown, -1, -1},
    // Branches: SREG bit and a seven-bit signed offset.
    {0xF3FF, kForm_BRBS, 7, -1},
    {0xF1F8, kForm_BRBS, 0, 63},
    {0xF200, kForm_BRBS, 0, -64},
    {0xF400, kForm_BRBC, 0, 0},
    {0xF7FF, kForm_BRBC, 7, -1},
    // Displacement loads and stores; q = 0 is plain LD/ST through Y and Z.
    {0x8000, kForm_LDD_Z, 0, 0},
    {0x8008, kForm_LDD_Y, 0, 0},
    {0x8DFF, kForm_LDD_Y, 31, 31},
    {0x8C07, kForm_LDD_Z, 0, 31},
    {0x8E0F, kForm_STD_Y, 0, 31},
    {0x8200, kForm_STD_Z, 0, 0},
    {0x8408, kForm_LDD_Y, 0, 8},
    {0x8800, kForm_LDD_Z, 0, 16},
    // I/O bit instructions.
    {0x9800, kForm_CBI, 0, 0},
    {0x99FF, kForm_SBIC, 0x1F, 7},
    {0x9A00, kForm_SBI, 0, 0},
    {0x9BFF, kForm_SBIS, 0x1F, 7},
    // IN / OUT with a six-bit I/O address.
    {0xB7FF, kForm_IN, 31, 0x3F},
    {0xB000, kForm_IN, 0, 0},
    {0xB60F, kForm_IN, 0, 0x3F},
    {0xB800, kForm_OUT, 0, 0},
    {0xBFFF, kForm_OUT, 31, 0x3F},
    // One-word LDS / STS: bit 8 clear gives 0x40-0x7F.
    {0xA000, kForm_LDS, 16, 0x40},
    {0xA10F, kForm_LDS, 16, 0x8F},
    {0xA600, kForm_LDS, 16, 0x70},
    {0xA0F0, kForm_LDS, 31, 0x40},
    {0xAFFF, kForm_STS, 31, 0xBF},
    {0xA800, kForm_STS, 16, 0x40},
    // Relative jumps and calls.
    {0xCFFF, kForm_RJMP, -1, -1},
    {0xC800, kForm_RJMP, -2048, -1},
    {0xC7FF, kForm_RJMP, 2047, -1},
    {0xC000, kForm_RJMP, 0, -1},
    {0xD000, kForm_RCALL, 0, -1},
    {0xDFFF, kForm_RCALL, -1, -1},
    // Undecodable words inside decodable groups.
    {0x9000, kFormUnknown, -1, -1},
    {0x940C, kFormUnknown, -1, -1},
    {0x9600, kFormUnknown, -1, -1},
    {0x9C00, kFormUnknown, -1, -1},
    {0x0100, kFormUnknown, -1, -1},
    {0x9404, kFormUnknown, -1, -1},
    {0x03FF, kFormUnknown, -1, -1},
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, HandlerAndOperands) {
    const DecodeCase& c = GetParam();
    const DecodedOp op = decode_opcode(c.word);
    EXPECT_EQ(op.form, c.form);
    EXPECT_EQ(op.op1, c.op1);
    EXPECT_EQ(op.op2, c.op2);
}

INSTANTIATE_TEST_SUITE_P(Words, Decode, testing::ValuesIn(kDecodeCases), [](const auto& i) {
    char name[16];
    std::snprintf(name, sizeof name, "w%04X", i.param.word);
    return std::string(name);
});

// The undecodable words, written from the opcode map's gaps rather than
// from the patterns the decoder uses.
bool undecodable(unsigned w) {
    if (w >= 0x0001 && w <= 0x03FF) return true;
    if (w >= 0x9000 && w <= 0x93FF) {
        const unsigned low = w & 0xF;
        return low == 0x0 || low == 0x3 || low == 0x4 || low == 0x5 || low == 0x6 || low == 0x7 ||
               low == 0x8 || low == 0xB;
    }
    if (w >= 0x9400 && w <= 0x95FF) {
        static const std::set<unsigned> kWhole = {0x9409, 0x9508, 0x9509, 0x9518, 0x9588, 0x95A8};
        static const std::set<unsigned> kOneReg = {0x9400, 0x9401, 0x9402, 0x9403,
                                                   0x9405, 0x9406, 0x9407, 0x940A};
        const bool sreg_bit_op = (w & 0xFF8F) == 0x9408 || (w & 0xFF8F) == 0x9488;
        return !(kWhole.count(w) || kOneReg.count(w & 0xFE0F) || sreg_bit_op);
    }
    if (w >= 0x9600 && w <= 0x97FF) return true;
    if (w >= 0x9C00 && w <= 0x9FFF) return true;
    if (w >= 0xF800 && (w & 0x0008)) return true;
    return false;
}

TEST(DecodeMap, UndecodableWordsAreExactlyTheGaps) {
    int decoded = 0, unknown = 0, wrong = 0;
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
        const bool is_unknown = decode_opcode(static_cast<uint16_t>(w)).form == kFormUnknown;
        (is_unknown ? unknown : decoded)++;
        if (is_unknown != undecodable(w) && ++wrong <= 5)
            ADD_FAILURE() << std::hex << "word 0x" << w << (is_unknown ? " undecodable" : " decodes");
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(decoded, 61207);
    EXPECT_EQ(unknown, 4329);
}

// Row order must not matter: every word fits at most one row, and the row
// it fits is the one decode_opcode and find_pattern answer with.
TEST(DecodeMap, NoWordFitsTwoRows) {
    int overlaps = 0, disagreements = 0;
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
        const uint16_t word = static_cast<uint16_t>(w);
        const Pattern* fit = nullptr;
        int fits = 0;
        for (int i = 0; i < kPatternCount; ++i)
            if ((word & kPatterns[i].mask) == kPatterns[i].value) {
                ++fits;
                fit = &kPatterns[i];
            }
        if (fits > 1 && ++overlaps <= 5) ADD_FAILURE() << std::hex << "two rows fit 0x" << w;
        const DecodedOp op = decode_opcode(word);
        const bool agrees =
            find_pattern(word) == fit &&
            (fit ? op.form == fit->form && op.op1 == fit->op1(word) &&
                       op.op2 == fit->op2(word)
                 : op.form == kFormUnknown && op.op1 == -1 && op.op2 == -1);
        if (!agrees && ++disagreements <= 5)
            ADD_FAILURE() << std::hex << "decode disagrees with its row for 0x" << w;
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(disagreements, 0);
}

// A form's number is its row, and each row names a form of its own: the
// run loop's blocks and the handlers are found by that number.
TEST(DecodeMap, SeventyFormsEachWithItsOwnRow) {
    EXPECT_EQ(kPatternCount, kInstructionForms);
    EXPECT_EQ(kInstructionForms, 70);
    std::set<std::string> names;
    for (int i = 0; i < kPatternCount; ++i) {
        EXPECT_EQ(kPatterns[i].form, i) << kPatterns[i].name;
        names.insert(kPatterns[i].name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kInstructionForms));
}

TEST(Fields, SignExtend) {
    EXPECT_EQ(sign_extend(0x7F, 7), -1);
    EXPECT_EQ(sign_extend(0x40, 7), -64);
    EXPECT_EQ(sign_extend(0x3F, 7), 63);
    EXPECT_EQ(sign_extend(0x800, 12), -2048);
    EXPECT_EQ(sign_extend(0x7FF, 12), 2047);
    EXPECT_EQ(sign_extend(0, 12), 0);
}

using LookupTest = MachineTest;

// The warning belongs to the fetch: building the table is silent, and an
// undecodable word warns every time a step fetches it.
TEST_F(LookupTest, WarnsOnEveryFetchOfAnUndecodableWord) {
    testing::internal::CaptureStderr();
    build_decode_table();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::string warnings;
    qv_set_warning_handler(
        m, [](void* user, const char* text) { static_cast<std::string*>(user)->append(text); }, &warnings);
    const uint16_t words[] = {0x0000, 0xFFFF, 0xFFFF, 0xFFFF, 0x0001, 0x0000};
    ASSERT_EQ(qv_load_words(m, words, 6), QV_OK);
    uint64_t done = 0;
    EXPECT_EQ(qv_run(m, 6, nullptr, nullptr, &done), QV_OK);
    EXPECT_EQ(done, 6u);
    EXPECT_EQ(warnings,
              "decoder:59: WARNING: Unknown opcode: 0xffff\n"
              "decoder:59: WARNING: Unknown opcode: 0xffff\n"
              "decoder:59: WARNING: Unknown opcode: 0xffff\n"
              "decoder:59: WARNING: Unknown opcode: 0x0001\n");
    EXPECT_EQ(take_stdout(), "");
}

TEST_F(LookupTest, TableAgreesWithDecodeForEveryWord) {
    build_decode_table();
    int wrong = 0;
    testing::internal::CaptureStderr();
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
        const DecodedOp want = decode_opcode(static_cast<uint16_t>(w));
        if (decode_detail::form[w] != want.form && ++wrong <= 5)
            ADD_FAILURE() << std::hex << "form of word 0x" << w;
        // The run loop keeps operands in 16 bits.
        if ((want.op1 != static_cast<int16_t>(want.op1) || want.op2 != static_cast<int16_t>(want.op2)) &&
            ++wrong <= 5)
            ADD_FAILURE() << std::hex << "operand beyond 16 bits in word 0x" << w;
        const DecodedOp& got = decode_detail::table[w];
        if ((got.form != want.form || got.op1 != want.op1 || got.op2 != want.op2) &&
            ++wrong <= 5)
            ADD_FAILURE() << std::hex << "word 0x" << w;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(wrong, 0);
}

// The undecodable word runs like NOP: PC on by one, nothing else.
TEST_F(LookupTest, UnknownHandlerOnlyAdvancesPc) {
    machine.pc = 0x0FFF;
    set_sreg(0x5A);
    exec(kFormUnknown, 0xFFFF, -1, -1);
    EXPECT_EQ(get_pc(), 0x0000);
    EXPECT_EQ(get_sreg(), 0x5A);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "");
}

}  // namespace
