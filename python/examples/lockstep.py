#!/usr/bin/python3
"""Lockstep in Python: step quorvik once per instruction the RTL retires and
compare what the RTL reports with the model's record.

check() is the whole testbench side. A cocotb test calls it from a coroutine
that waits for the rising clock edge and reads the retire port whenever
ret_valid is 1 (docs/lockstep.md shows that loop). Here the retired
instructions come from the log the Verilated example testbench writes with
+retire_log=FILE, so the same comparison runs without a Python simulator
interface:

    qv_lockstep +qv_nocheck +image=prog.mem +retire_log=retired.txt
    lockstep.py prog.mem retired.txt [--core-id] [--exbi] [--quiet]

Exit status 0 when every retired instruction matched, 1 at the first
mismatch (after its report), 2 for bad input.
"""
import sys

import quorvik


def check(model, port, compare_quiet=False):
    """Steps MODEL once and compares it with one retired instruction.

    PORT maps the retire port's field names (without "ret_") to integers; the
    packed arrays reg_num, reg_val, reg_quiet, st_addr and st_val are lists,
    entry 0 first. Answers None when they agree, else the mismatch report.
    """
    index = model.steps
    rec = model.step()

    def report(field, rtl, mod):
        lines = [
            f"quorvik lockstep: MISMATCH at retired instruction {index}",
            f"  instruction: PC {rec.pc:04x}  {rec.opcode:04x}  {quorvik.disassemble(rec.opcode, rec.pc)}",
            f"  field:       {field}",
            f"  rtl:         {rtl}",
            f"  model:       {mod}",
            f"  model record: {rec!r}",
        ]
        lines += [f"    {e!r}" for e in rec.events]
        lines += ["    " + line for line in quorvik.format(rec).splitlines()]
        return "\n".join(lines)

    for field, rtl, mod in (("order", port["order"], index), ("pc", port["pc"], rec.pc),
                            ("opcode", port["insn"], rec.opcode), ("undefined", port["undefined"], rec.undefined)):
        if int(rtl) != int(mod):
            return report(field, rtl, mod)
    if rec.undefined:
        return None  # nothing of it ran, and the run is over

    rtl_regs = [(port["reg_num"][i], port["reg_val"][i]) for i in range(port["reg_count"])
                if compare_quiet or not port["reg_quiet"][i]]
    model_regs = rec.reg_writes(with_quiet=compare_quiet)
    if rtl_regs != model_regs:
        show = lambda regs: ", ".join(f"r{n} = {v:02x}" for n, v in regs) or "none"
        return report("register writes", show(rtl_regs), show(model_regs))
    rtl_stores = [(port["st_addr"][i], port["st_val"][i]) for i in range(port["st_count"])]
    if rtl_stores != rec.stores:
        show = lambda stores: ", ".join(f"mem[{a:04x}] = {v:02x}" for a, v in stores) or "none"
        return report("stores", show(rtl_stores), show(rec.stores))
    for field, rtl, mod, width in (("sreg", port["sreg"], rec.sreg, 2), ("sp", port["sp"], rec.sp, 4),
                                   ("pc_next", port["pc_next"], rec.next_pc, 4),
                                   ("sleep", port["sleep"], int(rec.sleep), 1)):
        if rtl != mod:
            return report(field, f"{rtl:0{width}x}", f"{mod:0{width}x}")
    return None


def parse_log_line(line):
    """One line of +retire_log: hex fields in the testbench's order."""
    f = [int(x, 16) for x in line.split()]
    if len(f) != 23:
        raise ValueError(f"expected 23 fields, got {len(f)}")
    return {
        "order": f[0], "pc": f[1], "insn": f[2], "pc_next": f[3], "sreg": f[4], "sp": f[5],
        "sleep": f[6], "undefined": f[7], "reg_count": f[8],
        "reg_num": [f[9], f[12], f[15]], "reg_val": [f[10], f[13], f[16]], "reg_quiet": [f[11], f[14], f[17]],
        "st_count": f[18], "st_addr": [f[19], f[21]], "st_val": [f[20], f[22]],
    }


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    flags = {a for a in argv[1:] if a.startswith("--")}
    if len(args) != 2 or flags - {"--core-id", "--exbi", "--quiet"}:
        print(__doc__.split("\n\n")[2], file=sys.stderr)
        return 2
    image, log = args
    model = quorvik.Machine(core_id="--core-id" in flags, exbi="--exbi" in flags)
    try:
        model.load(image)
        with open(log) as f:
            lines = f.readlines()
    except (OSError, quorvik.Error) as e:
        print(f"lockstep.py: {e}", file=sys.stderr)
        return 2
    checked = 0
    for number, line in enumerate(lines, 1):
        try:
            port = parse_log_line(line)
        except ValueError as e:
            print(f"lockstep.py: {log}:{number}: {e}", file=sys.stderr)
            return 2
        mismatch = check(model, port, compare_quiet="--quiet" in flags)
        if mismatch:
            print(mismatch)
            return 1
        checked += 1
    if checked == 0:
        print(f"lockstep.py: {log} holds no retired instruction", file=sys.stderr)
        return 2
    print(f"quorvik lockstep (Python): PASS {checked} instructions matched")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
