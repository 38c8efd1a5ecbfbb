// Snapshots: the whole state of a machine as a plain byte buffer with a
// format version and a checksum. The layout is explicit and packed, so a
// buffer holds no padding and two saves of one state are the same bytes.
#include <cstring>
#include <type_traits>

#include "core/image_file.h"
#include "core/instance.h"

namespace {
constexpr char kMagic[8] = {'Q', 'V', 'S', 'N', 'A', 'P', '\r', '\n'};

struct __attribute__((packed)) Snapshot {
    char magic[8];
    uint32_t version;
    uint32_t size;
    uint16_t program[kProgramWords];
    uint8_t ram[kRamBytes];
    uint8_t regs[16];
    uint16_t pc, sp;
    uint8_t sreg, status, command, write_latch, port03, port07, port08, ind_high, ind_low;
    uint8_t trace_emitted, exbi, core_id, fresh, previous_sreg;
    uint16_t previous_pc;
    uint16_t rom_size;
    uint32_t loaded_words;
    uint64_t steps, sleeps;
    uint64_t checksum;  // over every byte before it
};
static_assert(std::is_trivially_copyable_v<Snapshot>);
constexpr size_t kChecked = offsetof(Snapshot, checksum);

// Four independent multiply-xor lanes over 8-byte words: a flipped bit
// anywhere changes the sum, and the lanes keep the multiplier's latency
// off the critical path (the buffer is some 18 KiB).
uint64_t checksum(const unsigned char* p, size_t n) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t lane[4] = {1, 2, 3, 4};
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * kMul;
            lane[k] ^= lane[k] >> 29;
        }
    uint64_t h = n;
    for (; i < n; ++i) h = (h ^ p[i]) * kMul;
    for (uint64_t l : lane) h = (h ^ l) * kMul ^ (h >> 31);
    return h;
}

bool is_bit(uint8_t b) { return b <= 1; }
}  // namespace

extern "C" {

size_t qv_snapshot_size(void) { return sizeof(Snapshot); }

qv_status qv_save(const qv_machine* m, void* buf, size_t size) {
    if (!m) return QV_ERR_ARGUMENT;
    if (!buf || size < sizeof(Snapshot)) {
        qv_core::set_error(m, "snapshot buffer of %zu bytes: a snapshot takes %zu", buf ? size : 0, sizeof(Snapshot));
        return QV_ERR_ARGUMENT;
    }
    const MachineState& s = m->state;
    Snapshot* out = static_cast<Snapshot*>(buf);  // packed: any alignment will do
    std::memcpy(out->magic, kMagic, sizeof kMagic);
    out->version = QV_SNAPSHOT_VERSION;
    out->size = sizeof(Snapshot);
    std::memcpy(out->program, s.program, sizeof s.program);
    std::memcpy(out->ram, s.ram, sizeof s.ram);
    std::memcpy(out->regs, s.regs, sizeof s.regs);
    out->pc = s.pc;
    out->sp = s.sp;
    out->sreg = s.sreg;
    out->status = s.status;
    out->command = s.command;
    out->write_latch = s.write_latch;
    out->port03 = s.port03;
    out->port07 = s.port07;
    out->port08 = s.port08;
    out->ind_high = s.ind_high;
    out->ind_low = s.ind_low;
    out->trace_emitted = s.trace_emitted;
    out->exbi = m->exbi;
    out->core_id = m->core_id;
    const qv_core::Bookkeeping now = qv_core::bookkeeping(m);
    out->fresh = now.fresh;
    out->previous_sreg = now.previous_sreg;
    out->previous_pc = now.previous_pc;
    out->rom_size = static_cast<uint16_t>(s.rom_size);
    out->loaded_words = m->loaded_words;
    out->steps = now.steps;
    out->sleeps = m->sleeps;
    out->checksum = checksum(static_cast<const unsigned char*>(buf), kChecked);
    return QV_OK;
}

qv_status qv_restore(qv_machine* m, const void* buf, size_t size) {
    if (!m) return QV_ERR_ARGUMENT;
    if (!buf) {
        qv_core::set_error(m, "no snapshot given");
        return QV_ERR_ARGUMENT;
    }
    if (qv_core::busy(m)) return QV_ERR_BUSY;
    auto refuse = [&](const char* why) {
        qv_core::set_error(m, "snapshot refused: %s", why);
        return QV_ERR_SNAPSHOT;
    };
    if (size != sizeof(Snapshot)) return refuse("wrong size");
    const Snapshot* in = static_cast<const Snapshot*>(buf);
    if (std::memcmp(in->magic, kMagic, sizeof kMagic) != 0) return refuse("not a snapshot");
    if (in->version != QV_SNAPSHOT_VERSION) return refuse("another format version");
    if (in->size != sizeof(Snapshot)) return refuse("wrong size");
    if (in->checksum != checksum(static_cast<const unsigned char*>(buf), kChecked)) return refuse("checksum mismatch");
    // A checksum that passes still need not describe a machine this core
    // can be in (a buffer built by hand, or by another program): each field
    // is held against what the calls that fill it can leave, and a buffer
    // that fails one is refused, named, rather than run. Program memory,
    // RAM, registers, PC, SP, SREG, the latches and the indirect address
    // can hold any value.
    const unsigned rom = in->rom_size;
    const unsigned loaded = in->loaded_words;
    if (!is_bit(in->trace_emitted) || !is_bit(in->exbi) || !is_bit(in->core_id) || !is_bit(in->fresh))
        return refuse("a flag (trace_emitted, exbi, core_id, fresh) is neither 0 nor 1");
    if (in->status & 0x3E) return refuse("status byte has bits 1-5 set, which do not exist");
    if (in->command > 0x3F) return refuse("command register has bits 6-7 set, which do not exist");
    if (loaded > kProgramWords) return refuse("more loaded words than program memory holds");
    if (rom != static_cast<unsigned>(rom_size_for(static_cast<int>(loaded))))
        return refuse("window size is not the one its loaded words give");
    if (in->sleeps > in->steps) return refuse("more sleeps than steps");
    if ((in->fresh != 0) != (in->steps == 0)) return refuse("fresh is set when steps ran, or clear when none did");
    if (in->fresh && (in->previous_pc || in->previous_sreg))
        return refuse("previous PC or SREG is set before any step");
    MachineState& s = m->state;
    // A restore into the machine the snapshot came from (the usual case in
    // lockstep) finds the program unchanged and keeps the decoded slots.
    if (std::memcmp(s.program, in->program, sizeof s.program) != 0) {
        std::memcpy(s.program, in->program, sizeof s.program);
        qv_core::forget_code(m);
    }
    std::memcpy(s.ram, in->ram, sizeof s.ram);
    std::memcpy(s.regs, in->regs, sizeof s.regs);
    s.pc = in->pc;
    s.sp = in->sp;
    s.sreg = in->sreg;
    s.status = in->status;
    s.command = in->command;
    s.write_latch = in->write_latch;
    s.port03 = in->port03;
    s.port07 = in->port07;
    s.port08 = in->port08;
    s.ind_high = in->ind_high;
    s.ind_low = in->ind_low;
    s.trace_emitted = in->trace_emitted;
    s.rom_size = static_cast<int>(rom);
    s.ram_size = kRamBytes;
    m->exbi = in->exbi;
    m->core_id = in->core_id;
    m->fresh = in->fresh;
    m->previous_sreg = in->previous_sreg;
    m->previous_pc = in->previous_pc;
    m->loaded_words = in->loaded_words;
    m->steps = in->steps;
    m->sleeps = in->sleeps;
    qv_core::clear_error(m);
    return QV_OK;
}

}  // extern "C"
