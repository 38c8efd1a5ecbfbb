/*
 * Checks the disassembler from three sides: chosen words against text and notes written out by
 * hand, all 65536 words for complete and distinct text, and the listing for its columns and its
 * reading of an image. The chosen words run as one parameterized test each, which also compares
 * the result with the decoder's table. The sweep catches spellings that the chosen words miss.
 */
#include "disasm/disasm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "decoder/decode_table.h"
#include "machine/state.h"
#include "tools/dis/program.h"

namespace {

// One row is one test. The name becomes part of the test's name, so it must be unique and use only
// letters, digits and underscores. Notes must match in full and in order; an empty list demands
// that there are none.
struct WordCase {
    const char* name;
    // pc matters to the relative forms, whose target is pc + 1 + offset in words, modulo 4096. In
    // brne_back, 0xF7E9 holds the offset -3: the text gives it in bytes, .-6, and the note gives
    // 0x11 + 1 - 3 = 0x0f. In rjmp_back_wraps, 0 + 1 - 2048 wraps to 0x0801.
    uint16_t word, pc;
    const char* text;
    std::vector<std::string> notes;
};

// googletest finds this by its name and argument types and prints the case's name on a failure,
// where it would otherwise dump the struct's bytes.
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

// Expected spellings worked from the encodings by hand, at each field's
// edges; the notes are the marks a reader would otherwise miss.
const WordCase kWordCases[] = {
    {"nop", 0x0000, 0, "nop", {}},
    {"ldi_low_high", 0xE30F, 0, "ldi r16, 0x3f", {}},
    {"ldi_all_ones", 0xEFFF, 0, "ldi r31, 0xff", {}},
    {"mov_sources_bit9", 0x2F01, 0, "mov r16, r17", {}},
    {"add_folds_once", 0x0C00, 0, "add r0, r0", {"r0 folds onto r16"}},
    {"add_fold_dest_only", 0x0E51, 0, "add r5, r17", {"r5 folds onto r21"}},
    {"st_x_postinc", 0x930D, 0, "st X+, r16", {}},
    {"ld_z_predec", 0x9102, 0, "ld r16, -Z", {}},
    // A pointer loaded or stored through itself with an update ends the
    // run; the aliases r10-r15 of the same registers run.
    {"ld_z_predec_through_itself", 0x91F2, 0, "ld r31, -Z", {"undefined pointer combination: the run ends here with an error"}},
    {"ld_x_postinc_through_itself", 0x91AD, 0, "ld r26, X+", {"undefined pointer combination: the run ends here with an error"}},
    {"st_y_predec_through_itself", 0x93DA, 0, "st -Y, r29", {"undefined pointer combination: the run ends here with an error"}},
    {"ld_x_postinc_alias_runs", 0x90AD, 0, "ld r10, X+", {"r10 folds onto r26"}},
    {"ld_x_plain_through_itself_runs", 0x91AC, 0, "ld r26, X", {}},
    {"pop_folds", 0x900F, 0, "pop r0", {"r0 folds onto r16"}},
    {"push_r31", 0x93FF, 0, "push r31", {}},
    {"brne_back", 0xF7E9, 0x0011, "brne .-6", {"to 000f"}},
    {"brie_to_self", 0xF3FF, 0x0010, "brie .-2", {"to 0010"}},
    {"brcs_farthest", 0xF1F8, 0x0011, "brcs .+126", {"to 0051"}},
    {"brcc_next", 0xF400, 0x0004, "brcc .+0", {"to 0005"}},
    {"rjmp_self", 0xCFFF, 0x0000, "rjmp .-2", {"to 0000"}},
    {"rjmp_back_wraps", 0xC800, 0x0000, "rjmp .-4096", {"to 0801"}},
    {"rjmp_forward_wraps", 0xC7FF, 0x0ffe, "rjmp .+4094", {"to 07fe"}},
    {"rcall_next", 0xD000, 0x0100, "rcall .+0", {"to 0101"}},
    {"lds_bit8_clear", 0xA000, 0, "lds r16, 0x0040", {"core uses 0x0040, the assembler meant 0x0080"}},
    {"lds_bit8_set", 0xA10F, 0, "lds r16, 0x008f", {"core uses 0x008f, the assembler meant 0x004f"}},
    {"sts_top", 0xAFFF, 0, "sts 0x00bf, r31", {"core uses 0x00bf, the assembler meant 0x007f"}},
    {"in_top", 0xB7FF, 0, "in r31, 0x3f", {}},
    {"in_folds", 0xB000, 0, "in r0, 0x00", {"r0 folds onto r16"}},
    {"out_spl", 0xBF0D, 0, "out 0x3d, r16", {}},
    {"ld_y_is_ldd_zero", 0x8108, 0, "ld r16, Y", {}},
    {"ldd_y_top", 0x8DFF, 0, "ldd r31, Y+31", {}},
    {"ldd_z_top", 0x8C07, 0, "ldd r0, Z+31", {"r0 folds onto r16"}},
    {"ld_z_is_ldd_zero", 0x8100, 0, "ld r16, Z", {}},
    {"std_y_top", 0x8E0F, 0, "std Y+31, r0", {"r0 folds onto r16"}},
    {"st_z_is_std_zero", 0x8310, 0, "st Z, r17", {}},
    {"std_z_one", 0x8311, 0, "std Z+1, r17", {}},
    {"sbic_top", 0x99FF, 0, "sbic 0x1f, 7", {}},
    {"sbrc_top", 0xFDF7, 0, "sbrc r31, 7", {}},
    {"bst_bit0", 0xFB00, 0, "bst r16, 0", {}},
    {"sec", 0x9408, 0, "sec", {}},
    {"sei", 0x9478, 0, "sei", {}},
    {"clc", 0x9488, 0, "clc", {}},
    {"cli", 0x94F8, 0, "cli", {}},
    {"sleep", 0x9588, 0, "sleep", {}},
    {"undecodable_fill", 0xFFFF, 0, ".word 0xffff", {"undecodable: warns and runs as nop"}},
    {"undecodable_movw", 0x0001, 0, ".word 0x0001", {"undecodable: warns and runs as nop"}},
    {"undecodable_beside_ijmp", 0x9419, 0, ".word 0x9419", {"undecodable: warns and runs as nop"}},
    {"undecodable_beside_bld", 0xF808, 0, ".word 0xf808", {"undecodable: warns and runs as nop"}},
};

class Word : public testing::TestWithParam<WordCase> {};

TEST_P(Word, TextAndNotes) {
    const WordCase& c = GetParam();
    const Disassembly d = disassemble(c.word, c.pc);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.notes, c.notes);
    // A word must count as decoded exactly when the decoder's table has a row for it, so the two
    // cannot drift apart on these cases.
    EXPECT_EQ(d.decoded, find_pattern(c.word) != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Word, testing::ValuesIn(kWordCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Every one of the forms has a spelling, and over all 65536 words no
// template is left half filled and no two words read alike: a row that
// dropped an operand or copied another row's spelling shows up here.
TEST(EveryWord, FilledAndDistinct) {
    for (int i = 0; i < kPatternCount; ++i) {
        ASSERT_NE(kPatterns[i].syntax, nullptr) << kPatterns[i].name;
        EXPECT_STRNE(kPatterns[i].syntax, "") << kPatterns[i].name;
    }
    std::map<std::string, int> seen;
    // w is an int because a 16-bit counter would wrap to 0 and never reach 65536.
    for (int w = 0; w < 65536; ++w) {
        // The address can stay fixed: relative forms spell their offset in the text, and the
        // target appears only in the notes.
        const Disassembly d = disassemble(static_cast<uint16_t>(w), 0x0100);
        ASSERT_EQ(d.text.find_first_of("{}|?"), std::string::npos) << std::hex << w << " " << d.text;
        const auto [it, fresh] = seen.emplace(d.text, w);
        EXPECT_TRUE(fresh) << std::hex << w << " and " << it->second << " both read " << d.text;
    }
}

TEST(Listing, ColumnsAndNotes) {
    // 0xD005 holds an offset of 5 words, shown as 10 bytes, and reaches 7 + 1 + 5 = 0x000d. Notes
    // start at a fixed column, and a line without notes ends at its text, unpadded.
    EXPECT_EQ(listing_line(0x0007, 0xD005), "0007  d005  rcall .+10              ; to 000d");
    EXPECT_EQ(listing_line(0x0000, 0xE30F), "0000  e30f  ldi r16, 0x3f");
    EXPECT_EQ(listing_line(0x0002, 0x0C00), "0002  0c00  add r0, r0              ; r0 folds onto r16");
}

// The listing follows the simulator's loader: a five-digit run is two
// words, and a field that is no hex number ends the program.
TEST(Listing, ReadsImageAsTheSimulator) {
    std::FILE* image = std::tmpfile();
    ASSERT_NE(image, nullptr);
    std::fputs("e30f\n12345 zz 0000\n", image);
    // C requires a repositioning call between writing a stream and reading it back.
    std::rewind(image);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The three are e30f, then 1234 and 5 out of the five-digit run; zz stops the reading, so the
    // 0000 after it is not counted.
    EXPECT_EQ(list_image(image, out), 3);
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;) text += static_cast<char>(ch);
    EXPECT_EQ(text,
              "0000  e30f  ldi r16, 0x3f\n"
              "0001  1234  cpse r3, r20            ; r3 folds onto r19\n"
              "0002  0005  .word 0x0005            ; undecodable: warns and runs as nop\n"
              "; 3 words read; program memory beyond holds ffff\n");
    std::fclose(image);
    std::fclose(out);
}

}  // namespace
