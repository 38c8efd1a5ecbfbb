// The opcode map: operands at each field's edges, the exact set of
// undecodable words, that no word fits two rows, and the fetch warning.
#include <set>
#include <ostream>
#include <string>

#include "decoder/fields.h"
#include "decoder/handlers.h"
#include "machine_test.h"

namespace {

struct DecodeCase {
    uint16_t word;
    Handler handler;
    int op1, op2;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << std::hex << "0x" << c.word; }

const DecodeCase kDecodeCases[] = {
    // Whole-word instructions and their undecodable neighbours.
    {0x0000, op_NOP, -1, -1},
    {0x0001, op_unknown, -1, -1},
    {0xFFFF, op_unknown, -1, -1},
    {0x9409, op_IJMP, -1, -1},
    {0x9419, op_unknown, -1, -1},
    {0x9508, op_RET, -1, -1},
    {0x9509, op_ICALL, -1, -1},
    {0x9518, op_RETI, -1, -1},
    {0x9588, op_SLEEP, -1, -1},
    {0x95A8, op_WDR, -1, -1},
    {0x95B8, op_unknown, -1, -1},
    {0x9528, op_unknown, -1, -1},
    // BSET / BCLR.
    {0x9408, op_BSET, 0, -1},
    {0x9478, op_BSET, 7, -1},
    {0x9488, op_BCLR, 0, -1},
    {0x94F8, op_BCLR, 7, -1},
    // Two five-bit registers; bit 9 is Rr's top bit, bit 8 Rd's.
    {0x2F01, op_MOV, 16, 17},
    {0x0C00, op_ADD, 0, 0},
    {0x0FFF, op_ADD, 31, 31},
    {0x0E00, op_ADD, 0, 16},
    {0x0D00, op_ADD, 16, 0},
    {0x0400, op_CPC, 0, 0},
    {0x07FF, op_CPC, 31, 31},
    {0x0800, op_SBC, 0, 0},
    {0x1000, op_CPSE, 0, 0},
    {0x1400, op_CP, 0, 0},
    {0x1800, op_SUB, 0, 0},
    {0x1C00, op_ADC, 0, 0},
    {0x2000, op_AND, 0, 0},
    {0x2400, op_EOR, 0, 0},
    {0x2800, op_OR, 0, 0},
    {0x2FFF, op_MOV, 31, 31},
    // Register 16..31 and an 8-bit constant.
    {0xE0FF, op_LDI, 31, 0x0F},
    {0xEFFF, op_LDI, 31, 0xFF},
    {0xE000, op_LDI, 16, 0x00},
    {0xEF00, op_LDI, 16, 0xF0},
    {0x3000, op_CPI, 16, 0},
    {0x4000, op_SBCI, 16, 0},
    {0x5000, op_SUBI, 16, 0},
    {0x6000, op_ORI, 16, 0},
    {0x7FFF, op_ANDI, 31, 0xFF},
    // One five-bit register.
    {0x900F, op_POP, 0, -1},
    {0x91FF, op_POP, 31, -1},
    {0x93FF, op_PUSH, 31, -1},
    {0x920F, op_PUSH, 0, -1},
    {0x9001, op_LD_Z_postinc, 0, -1},
    {0x9002, op_LD_Z_predec, 0, -1},
    {0x9009, op_LD_Y_postinc, 0, -1},
    {0x900A, op_LD_Y_predec, 0, -1},
    {0x900C, op_LD_X, 0, -1},
    {0x900D, op_LD_X_postinc, 0, -1},
    {0x900E, op_LD_X_predec, 0, -1},
    {0x91AD, op_LD_X_postinc, 26, -1},
    {0x9201, op_ST_Z_postinc, 0, -1},
    {0x9202, op_ST_Z_predec, 0, -1},
    {0x9209, op_ST_Y_postinc, 0, -1},
    {0x920A, op_ST_Y_predec, 0, -1},
    {0x920C, op_ST_X, 0, -1},
    {0x920D, op_ST_X_postinc, 0, -1},
    {0x920E, op_ST_X_predec, 0, -1},
    {0x93BD, op_ST_X_postinc, 27, -1},
    {0x9400, op_COM, 0, -1},
    {0x9401, op_NEG, 0, -1},
    {0x9402, op_SWAP, 0, -1},
    {0x9403, op_INC, 0, -1},
    {0x9405, op_ASR, 0, -1},
    {0x9406, op_LSR, 0, -1},
    {0x9407, op_ROR, 0, -1},
    {0x940A, op_DEC, 0, -1},
    {0x95FA, op_DEC, 31, -1},
    // Register bit tests and T transfers.
    {0xF800, op_BLD, 0, 0},
    {0xFA00, op_BST, 0, 0},
    {0xFC00, op_SBRC, 0, 0},
    {0xFDF7, op_SBRC, 31, 7},
    {0xFE00, op_SBRS, 0, 0},
    {0xFFF7, op_SBRS, 31, 7},
    {0xF808, op_unknown, -1, -1},
    // Branches: SREG bit and a seven-bit signed offset.
    {0xF3FF, op_BRBS, 7, -1},
    {0xF1F8, op_BRBS, 0, 63},
    {0xF200, op_BRBS, 0, -64},
    {0xF400, op_BRBC, 0, 0},
    {0xF7FF, op_BRBC, 7, -1},
    // Displacement loads and stores; q = 0 is plain LD/ST through Y and Z.
    {0x8000, op_LDD_Z, 0, 0},
    {0x8008, op_LDD_Y, 0, 0},
    {0x8DFF, op_LDD_Y, 31, 31},
    {0x8C07, op_LDD_Z, 0, 31},
    {0x8E0F, op_STD_Y, 0, 31},
    {0x8200, op_STD_Z, 0, 0},
    {0x8408, op_LDD_Y, 0, 8},
    {0x8800, op_LDD_Z, 0, 16},
    // I/O bit instructions.
    {0x9800, op_CBI, 0, 0},
    {0x99FF, op_SBIC, 0x1F, 7},
    {0x9A00, op_SBI, 0, 0},
    {0x9BFF, op_SBIS, 0x1F, 7},
    // IN / OUT with a six-bit I/O address.
    {0xB7FF, op_IN, 31, 0x3F},
    {0xB000, op_IN, 0, 0},
    {0xB60F, op_IN, 0, 0x3F},
    {0xB800, op_OUT, 0, 0},
    {0xBFFF, op_OUT, 31, 0x3F},
    // One-word LDS / STS: bit 8 clear gives 0x40-0x7F.
    {0xA000, op_LDS, 16, 0x40},
    {0xA10F, op_LDS, 16, 0x8F},
    {0xA600, op_LDS, 16, 0x70},
    {0xA0F0, op_LDS, 31, 0x40},
    {0xAFFF, op_STS, 31, 0xBF},
    {0xA800, op_STS, 16, 0x40},
    // Relative jumps and calls.
    {0xCFFF, op_RJMP, -1, -1},
    {0xC800, op_RJMP, -2048, -1},
    {0xC7FF, op_RJMP, 2047, -1},
    {0xC000, op_RJMP, 0, -1},
    {0xD000, op_RCALL, 0, -1},
    {0xDFFF, op_RCALL, -1, -1},
    // Undecodable words inside decodable groups.
    {0x9000, op_unknown, -1, -1},
    {0x940C, op_unknown, -1, -1},
    {0x9600, op_unknown, -1, -1},
    {0x9C00, op_unknown, -1, -1},
    {0x0100, op_unknown, -1, -1},
    {0x9404, op_unknown, -1, -1},
    {0x03FF, op_unknown, -1, -1},
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, HandlerAndOperands) {
    const DecodeCase& c = GetParam();
    const DecodedOp op = decode_opcode(c.word);
    EXPECT_EQ(op.handler, c.handler);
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
        const bool is_unknown = decode_opcode(static_cast<uint16_t>(w)).handler == op_unknown;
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
            (fit ? op.handler == fit->handler && op.op1 == fit->op1(word) &&
                       op.op2 == fit->op2(word)
                 : op.handler == op_unknown && op.op1 == -1 && op.op2 == -1);
        if (!agrees && ++disagreements <= 5)
            ADD_FAILURE() << std::hex << "decode disagrees with its row for 0x" << w;
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(disagreements, 0);
}

TEST(DecodeMap, SeventyFormsEachWithItsOwnHandler) {
    std::set<Handler> handlers;
    for (int i = 0; i < kPatternCount; ++i) handlers.insert(kPatterns[i].handler);
    EXPECT_EQ(handlers.size(), static_cast<size_t>(kInstructionForms));
    EXPECT_EQ(kInstructionForms, 70);
    EXPECT_EQ(handlers.count(op_unknown), 0u);
    // The run loop has a block of its own for each handler in the forms
    // list; a row left out would still run, but through a call.
#define QV_LISTED(name) op_##name,
    const std::set<Handler> listed = {QV_FORMS(QV_LISTED)};
#undef QV_LISTED
    EXPECT_EQ(listed, handlers);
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
// undecodable word warns every time it is looked up.
TEST_F(LookupTest, WarnsOnEveryFetchOfAnUndecodableWord) {
    std::string err;
    testing::internal::CaptureStderr();
    build_decode_table();
    const DecodedOp nop = lookup_opcode(0x0000);
    const DecodedOp a = lookup_opcode(0xFFFF);
    lookup_opcode(0xFFFF);
    lookup_opcode(0xFFFF);
    lookup_opcode(0x0001);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nop.handler, op_NOP);
    EXPECT_EQ(a.handler, op_unknown);
    EXPECT_EQ(err,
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
        // Each row has its own handler, so the handler names the row.
        const int row = decode_detail::form[w];
        const Handler row_handler = row == kInstructionForms ? op_unknown : kPatterns[row].handler;
        if (row_handler != want.handler && ++wrong <= 5)
            ADD_FAILURE() << std::hex << "row index of word 0x" << w;
        // The run loop keeps operands in 16 bits.
        if ((want.op1 != static_cast<int16_t>(want.op1) || want.op2 != static_cast<int16_t>(want.op2)) &&
            ++wrong <= 5)
            ADD_FAILURE() << std::hex << "operand beyond 16 bits in word 0x" << w;
        if (want.handler == op_unknown) continue;  // looking it up would warn
        const DecodedOp got = lookup_opcode(static_cast<uint16_t>(w));
        if ((got.handler != want.handler || got.op1 != want.op1 || got.op2 != want.op2) &&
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
    op_unknown(0xFFFF, -1, -1);
    EXPECT_EQ(get_pc(), 0x0000);
    EXPECT_EQ(get_sreg(), 0x5A);
    EXPECT_FALSE(machine.trace_emitted);
    EXPECT_EQ(take_stdout(), "");
}

}  // namespace
