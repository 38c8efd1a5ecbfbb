// Loads, stores and the stack. A load prints one register line for its
// destination; a store prints at most one store line, from the data space
// or the indirect port. Pointer updates are quiet.
// Templates over the execution context (machine/access.h); the plain
// handlers of load_store.cpp are their CLI instances.
#pragma once

#include <cstdint>

#include "machine/data_space_ops.h"
#include "machine/io_ops.h"

namespace qv_exec {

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

template <class C>
inline int pointer(C& c, int low) { return read_reg(c, low + 1) * 256 + read_reg(c, low); }

template <class C>
inline void set_pointer(C& c, int low, int p) {
    write_reg(c, low, p & 0xFF, true);
    write_reg(c, low + 1, (p >> 8) & 0xFF, true);
}

// Only the numbers 26..31 are refused: the aliases 10..15 name the same
// registers but pass, and run with the results the order of steps gives.
// A refused combination runs nothing; the context decides how the run ends
// (the CLI reports the error, the library flags the record).
template <class C>
inline bool refused_load(C& c, int rd, int low, int line) {
    if (rd != low && rd != low + 1) [[likely]]
        return false;
    c.undefined(line, 0, false);
    return true;
}
template <class C>
inline bool refused_store(C& c, uint16_t w, int rr, int low, int line) {
    if (rr != low && rr != low + 1) [[likely]]
        return false;
    c.undefined(line, w, true);
    return true;
}

template <class C>
inline void load(C& c, int rd, int address) {
    write_reg(c, rd, load_data(c, address), false);
    advance_pc(c, 1);
}

template <class C>
inline void store(C& c, int address, int rr) {
    store_data(c, address, read_reg(c, rr));
    advance_pc(c, 1);
}

// The pointer is written back from the value read before the access, so a
// destination aliasing the pointer loses the loaded byte to the update.
template <class C>
inline void load_postinc(C& c, int rd, int low, int line) {
    if (refused_load(c, rd, low, line)) return;
    const int p = pointer(c, low);
    write_reg(c, rd, load_data(c, p), false);
    set_pointer(c, low, (p + 1) & 0xFFFF);
    advance_pc(c, 1);
}

template <class C>
inline void load_predec(C& c, int rd, int low, int line) {
    if (refused_load(c, rd, low, line)) return;
    const int p = (pointer(c, low) - 1) & 0xFFFF;
    set_pointer(c, low, p);
    load(c, rd, p);
}

template <class C>
inline void store_postinc(C& c, uint16_t w, int rr, int low, int line) {
    if (refused_store(c, w, rr, low, line)) return;
    const int p = pointer(c, low);
    store_data(c, p, read_reg(c, rr));
    set_pointer(c, low, (p + 1) & 0xFFFF);
    advance_pc(c, 1);
}

// The source is read after the update, so an aliased source stores the
// decremented pointer byte.
template <class C>
inline void store_predec(C& c, uint16_t w, int rr, int low, int line) {
    if (refused_store(c, w, rr, low, line)) return;
    const int p = (pointer(c, low) - 1) & 0xFFFF;
    set_pointer(c, low, p);
    store(c, p, rr);
}

template <class C>
inline void op_IN(C& c, uint16_t, int32_t rd, int32_t a) {
    write_reg(c, rd, io_read(c, a), false);
    advance_pc(c, 1);
}
template <class C>
inline void op_OUT(C& c, uint16_t, int32_t rr, int32_t a) {
    io_write(c, a, read_reg(c, rr));
    advance_pc(c, 1);
}
template <class C>
inline void op_LDS(C& c, uint16_t, int32_t rd, int32_t k) { load(c, rd, k); }
template <class C>
inline void op_STS(C& c, uint16_t, int32_t rr, int32_t k) { store(c, k, rr); }

template <class C>
inline void op_LD_X(C& c, uint16_t, int32_t rd, int32_t) { load(c, rd, pointer(c, X)); }
template <class C>
inline void op_LD_X_postinc(C& c, uint16_t, int32_t rd, int32_t) { load_postinc(c, rd, X, kLineLdXPostinc); }
template <class C>
inline void op_LD_X_predec(C& c, uint16_t, int32_t rd, int32_t) { load_predec(c, rd, X, kLineLdXPredec); }
template <class C>
inline void op_LD_Y_postinc(C& c, uint16_t, int32_t rd, int32_t) { load_postinc(c, rd, Y, kLineLdYPostinc); }
template <class C>
inline void op_LD_Y_predec(C& c, uint16_t, int32_t rd, int32_t) { load_predec(c, rd, Y, kLineLdYPredec); }
template <class C>
inline void op_LD_Z_postinc(C& c, uint16_t, int32_t rd, int32_t) { load_postinc(c, rd, Z, kLineLdZPostinc); }
template <class C>
inline void op_LD_Z_predec(C& c, uint16_t, int32_t rd, int32_t) { load_predec(c, rd, Z, kLineLdZPredec); }

// Y + q and Z + q are not wrapped: past 0xFFFF they land in the window.
template <class C>
inline void op_LDD_Y(C& c, uint16_t, int32_t rd, int32_t q) { load(c, rd, pointer(c, Y) + q); }
template <class C>
inline void op_LDD_Z(C& c, uint16_t, int32_t rd, int32_t q) { load(c, rd, pointer(c, Z) + q); }

template <class C>
inline void op_ST_X(C& c, uint16_t, int32_t rr, int32_t) { store(c, pointer(c, X), rr); }
template <class C>
inline void op_ST_X_postinc(C& c, uint16_t w, int32_t rr, int32_t) { store_postinc(c, w, rr, X, kLineStXPostinc); }
template <class C>
inline void op_ST_X_predec(C& c, uint16_t w, int32_t rr, int32_t) { store_predec(c, w, rr, X, kLineStXPredec); }
template <class C>
inline void op_ST_Y_postinc(C& c, uint16_t w, int32_t rr, int32_t) { store_postinc(c, w, rr, Y, kLineStYPostinc); }
template <class C>
inline void op_ST_Y_predec(C& c, uint16_t w, int32_t rr, int32_t) { store_predec(c, w, rr, Y, kLineStYPredec); }
template <class C>
inline void op_ST_Z_postinc(C& c, uint16_t w, int32_t rr, int32_t) { store_postinc(c, w, rr, Z, kLineStZPostinc); }
template <class C>
inline void op_ST_Z_predec(C& c, uint16_t w, int32_t rr, int32_t) { store_predec(c, w, rr, Z, kLineStZPredec); }

template <class C>
inline void op_STD_Y(C& c, uint16_t, int32_t rr, int32_t q) { store(c, pointer(c, Y) + q, rr); }
template <class C>
inline void op_STD_Z(C& c, uint16_t, int32_t rr, int32_t q) { store(c, pointer(c, Z) + q, rr); }

template <class C>
inline void op_PUSH(C& c, uint16_t, int32_t rr, int32_t) {
    push_bytes(c, 1, read_reg(c, rr));
    advance_pc(c, 1);
}
template <class C>
inline void op_POP(C& c, uint16_t, int32_t rd, int32_t) {
    write_reg(c, rd, static_cast<int>(pop_bytes(c, 1)), false);
    advance_pc(c, 1);
}

}  // namespace qv_exec
