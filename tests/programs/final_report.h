// Reading quorvik's final report back from its standard output, so a test
// can compare the RAM a program left behind with what it should hold.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr unsigned kDumpFirst = 0x0040;  // data addresses the ram dump shows
constexpr unsigned kDumpEnd = 0x0140;

struct FinalReport {
    bool complete = false;  // every part up to the closing asterisks was read
    int64_t inst_count = -1;
    std::array<uint8_t, 16> regs{};                     // r16..r31
    std::array<uint8_t, kDumpEnd - kDumpFirst> ram{};   // 0x0040..0x013F
};

// Fed the lines of standard output one at a time (without the line end);
// everything before "*** inst-count" is trace and is passed over. A row
// printed as " * " repeats the 16 bytes directly before it; for the first
// row those are RAM 0x0030-0x003F, which the dump does not show and which
// are taken as zero, their value until something writes there through an
// alias or the indirect port.
class ReportReader {
public:
    // Answers false, with error() set, at a line that breaks the layout.
    bool feed(std::string_view line);
    // Completes collapsed rows; answers false when the report was not
    // there or stopped short.
    bool finish();
    const FinalReport& report() const { return report_; }
    const std::string& error() const { return error_; }

private:
    enum class Part { trace, gpr_head, gpr_low, gpr_high, ram_head, rows, done };
    bool fail(std::string_view line, const char* why);
    bool read_regs(std::string_view line, int first);
    bool read_row(std::string_view line);

    Part part_ = Part::trace;
    FinalReport report_;
    std::array<bool, 16> printed_{};  // which rows of the dump were printed
    int next_row_ = 0;                // rows before this one are accounted for
    bool last_collapsed_ = false;
    std::string error_;
};

FinalReport parse_final_report(std::string_view text, std::string* error);
