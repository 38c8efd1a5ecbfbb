// Loads, stores and the stack. A load prints one register line for its
// destination; a store prints at most one store line, from the data space
// or the indirect port. Pointer updates are quiet.
#include "decoder/decode_table.h"
#include "decoder/handlers.h"
#include "diagnostics/report.h"
#include "machine/data_space.h"
#include "machine/io.h"
#include "machine/state.h"

namespace {
constexpr int X = 26, Y = 28, Z = 30;  // low register of each pointer pair

// Where each undefined pointer combination is reported.
constexpr int kLineLdXPredec = 1270;
constexpr int kLineLdXPostinc = 1306;
constexpr int kLineLdYPredec = 1342;
constexpr int kLineLdYPostinc = 1378;
constexpr int kLineLdZPostinc = 1414;
constexpr int kLineLdZPredec = 1450;
constexpr int kLineStXPredec = 2312;
constexpr int kLineStXPostinc = 2348;
constexpr int kLineStYPredec = 2384;
constexpr int kLineStYPostinc = 2420;
constexpr int kLineStZPredec = 2456;
constexpr int kLineStZPostinc = 2492;

int pointer(int low) { return read_reg(low + 1) * 256 + read_reg(low); }

void set_pointer(int low, int p) {
    write_reg(low, p & 0xFF, true);
    write_reg(low + 1, (p >> 8) & 0xFF, true);
}

// Only the numbers 26..31 are refused: the aliases 10..15 name the same
// registers but pass, and run with the results the order of steps gives.
void check_load(int rd, int low, int line) {
    if (rd == low || rd == low + 1) report_error(kModule, line, "Results of operation are undefined");
}
void check_store(uint16_t w, int rr, int low, int line) {
    if (rr == low || rr == low + 1)
        report_error(kModule, line, "Results of operation are undefined: 0x%04x", w);
}

void load(int rd, int address) {
    write_reg(rd, load_data(address), false);
    advance_pc(1);
}

void store(int address, int rr) {
    store_data(address, read_reg(rr));
    advance_pc(1);
}

// The pointer is written back from the value read before the access, so a
// destination aliasing the pointer loses the loaded byte to the update.
void load_postinc(int rd, int low, int line) {
    check_load(rd, low, line);
    const int p = pointer(low);
    write_reg(rd, load_data(p), false);
    set_pointer(low, (p + 1) & 0xFFFF);
    advance_pc(1);
}

void load_predec(int rd, int low, int line) {
    check_load(rd, low, line);
    const int p = (pointer(low) - 1) & 0xFFFF;
    set_pointer(low, p);
    load(rd, p);
}

void store_postinc(uint16_t w, int rr, int low, int line) {
    check_store(w, rr, low, line);
    const int p = pointer(low);
    store_data(p, read_reg(rr));
    set_pointer(low, (p + 1) & 0xFFFF);
    advance_pc(1);
}

// The source is read after the update, so an aliased source stores the
// decremented pointer byte.
void store_predec(uint16_t w, int rr, int low, int line) {
    check_store(w, rr, low, line);
    const int p = (pointer(low) - 1) & 0xFFFF;
    set_pointer(low, p);
    store(p, rr);
}
}  // namespace

void op_IN(uint16_t, int32_t rd, int32_t a) {
    write_reg(rd, io_read(a), false);
    advance_pc(1);
}
void op_OUT(uint16_t, int32_t rr, int32_t a) {
    io_write(a, read_reg(rr));
    advance_pc(1);
}
void op_LDS(uint16_t, int32_t rd, int32_t k) { load(rd, k); }
void op_STS(uint16_t, int32_t rr, int32_t k) { store(k, rr); }

void op_LD_X(uint16_t, int32_t rd, int32_t) { load(rd, pointer(X)); }
void op_LD_X_postinc(uint16_t, int32_t rd, int32_t) { load_postinc(rd, X, kLineLdXPostinc); }
void op_LD_X_predec(uint16_t, int32_t rd, int32_t) { load_predec(rd, X, kLineLdXPredec); }
void op_LD_Y_postinc(uint16_t, int32_t rd, int32_t) { load_postinc(rd, Y, kLineLdYPostinc); }
void op_LD_Y_predec(uint16_t, int32_t rd, int32_t) { load_predec(rd, Y, kLineLdYPredec); }
void op_LD_Z_postinc(uint16_t, int32_t rd, int32_t) { load_postinc(rd, Z, kLineLdZPostinc); }
void op_LD_Z_predec(uint16_t, int32_t rd, int32_t) { load_predec(rd, Z, kLineLdZPredec); }

// Y + q and Z + q are not wrapped: past 0xFFFF they land in the window.
void op_LDD_Y(uint16_t, int32_t rd, int32_t q) { load(rd, pointer(Y) + q); }
void op_LDD_Z(uint16_t, int32_t rd, int32_t q) { load(rd, pointer(Z) + q); }

void op_ST_X(uint16_t, int32_t rr, int32_t) { store(pointer(X), rr); }
void op_ST_X_postinc(uint16_t w, int32_t rr, int32_t) { store_postinc(w, rr, X, kLineStXPostinc); }
void op_ST_X_predec(uint16_t w, int32_t rr, int32_t) { store_predec(w, rr, X, kLineStXPredec); }
void op_ST_Y_postinc(uint16_t w, int32_t rr, int32_t) { store_postinc(w, rr, Y, kLineStYPostinc); }
void op_ST_Y_predec(uint16_t w, int32_t rr, int32_t) { store_predec(w, rr, Y, kLineStYPredec); }
void op_ST_Z_postinc(uint16_t w, int32_t rr, int32_t) { store_postinc(w, rr, Z, kLineStZPostinc); }
void op_ST_Z_predec(uint16_t w, int32_t rr, int32_t) { store_predec(w, rr, Z, kLineStZPredec); }

void op_STD_Y(uint16_t, int32_t rr, int32_t q) { store(pointer(Y) + q, rr); }
void op_STD_Z(uint16_t, int32_t rr, int32_t q) { store(pointer(Z) + q, rr); }

void op_PUSH(uint16_t, int32_t rr, int32_t) {
    push_bytes(1, read_reg(rr));
    advance_pc(1);
}
void op_POP(uint16_t, int32_t rd, int32_t) {
    write_reg(rd, static_cast<int>(pop_bytes(1)), false);
    advance_pc(1);
}
