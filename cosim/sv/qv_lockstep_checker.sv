// Lockstep checker: bind it to a core's retire port and it steps quorvik
// once per retired instruction and compares what the core reports. At the
// end of the run (SLEEP, an undefined combination, the configured end) it
// compares the core's whole architectural state with the model's through
// the state read interface the design exports (qv_state_read, see
// qv_dpi.h). It prints exactly one closing line:
//   quorvik lockstep: PASS ...        the run reached its end, every compare equal
//   quorvik lockstep: FAIL ...        a difference, a stall, a retire after the end
//   quorvik lockstep: INCOMPLETE ...  the testbench ended the run first
// and a FAIL ends the simulation with $fatal (a failing exit status).
//
// Every field is sampled at the rising clock edge where ret_valid is high;
// a field the core does not drive is left out with its CHECK_ parameter,
// and the log says so once at the start. A core that cannot give its state
// sets CHECK_STATE to 0; the closing line then says what was not compared.
//
// The model loads IMAGE, or the +image=PATH plusarg when IMAGE is empty;
// +core_id and +exbi (or the parameters) set the two run options. With
// HANDLE_NAME set, the model is one a C++ harness created, loaded and
// registered under that name (qv_dpi_register), and the checker only
// borrows it. The plusarg +qv_nocheck turns the checker off (for measuring
// the core alone); +qv_off=LIST switches fields off at run time as their
// parameters do (order pc opcode pc_next regs quiet stores sreg sp sleep
// undefined state, comma-separated).
//
// Given the program's ELF file (ELF, or +elf=PATH, or an ELF file as the
// image), the report names the C file and line of the instruction and the
// data symbol of each RAM address. Every mismatch gives the simulation
// time of the clock edge that sampled the retire, in this module's time
// unit, to open the waves at.
//
// A reset asserted after the run has started resets the model as well: it
// restarts with the core, taking over the core's RAM and program memory
// (which have no reset, and may hold a store of an instruction the reset
// cut off); the closing line counts the resets.
/* verilator lint_off BLKSEQ */  // testbench code: blocking, in order
module qv_lockstep_checker
  import qv_cosim_pkg::*;
#(
  parameter string IMAGE       = "",
  parameter string HANDLE_NAME = "",
  parameter string ELF         = "",
  parameter bit CORE_ID        = 1'b0,
  parameter bit EXBI           = 1'b0,
  parameter bit CHECK_ORDER    = 1'b1,
  parameter bit CHECK_PC       = 1'b1,
  parameter bit CHECK_OPCODE   = 1'b1,
  parameter bit CHECK_PC_NEXT  = 1'b1,
  parameter bit CHECK_REGS     = 1'b1,
  parameter bit CHECK_QUIET    = 1'b1,
  parameter bit CHECK_STORES   = 1'b1,
  parameter bit CHECK_SREG     = 1'b1,
  parameter bit CHECK_SP       = 1'b1,
  parameter bit CHECK_SLEEP    = 1'b1,
  parameter bit CHECK_UNDEFINED = 1'b1,
  // The end-of-run compare of registers, SREG, SP, PC, I/O latches, RAM
  // and program memory; STATE_SCOPE names the design's scope when more
  // than one registered its state; STATE_LIST bounds the locations listed.
  parameter bit CHECK_STATE    = 1'b1,
  parameter string STATE_SCOPE = "",
  parameter int STATE_LIST     = 16,
  // The configured end: the run passes after this many instructions
  // (+max_insns=N; 0: only at SLEEP or an undefined combination).
  parameter longint MAX_INSNS  = 0,
  // Cycles without a retire that fail the run (+stall_cycles=N; 0: none).
  parameter int STALL_CYCLES   = 100_000,
  // Cycles after SLEEP or an undefined combination in which a retire is a
  // core running on past its end (+end_watch=N).
  parameter int END_WATCH      = 16,
  // End the simulation ($finish) once the run has passed; otherwise only
  // raise `done`.
  parameter bit FINISH_AT_END  = 1'b1
) (
  input  logic              clk,
  input  logic              rst_n,
  input  logic              ret_valid,
  input  logic [63:0]       ret_order,
  input  logic [15:0]       ret_insn,
  input  logic [15:0]       ret_pc,
  input  logic [15:0]       ret_pc_next,
  input  logic [7:0]        ret_sreg,
  input  logic [15:0]       ret_sp,
  input  logic              ret_sleep,
  input  logic              ret_undefined,
  input  logic [1:0]        ret_reg_count,
  input  logic [2:0][4:0]   ret_reg_num,
  input  logic [2:0][7:0]   ret_reg_val,
  input  logic [2:0]        ret_reg_quiet,
  input  logic [1:0]        ret_st_count,
  input  logic [1:0][10:0]  ret_st_addr,
  input  logic [1:0][7:0]   ret_st_val,
  output logic              done,
  output longint unsigned   checked
);

  localparam int STATE_BIT = 1 << 16;  // the end-of-run compare, beside the shim's mask
  localparam int FIELD_COUNT = 12;

  // Field I of the switchable ones: its bit, its +qv_off name, what the
  // log calls it and its parameter.
  function automatic int field_bit(int i);
    return i < 11 ? 1 << i : STATE_BIT;
  endfunction
  function automatic string field_name(int i);
    case (i)
      0: return "order";  1: return "pc";  2: return "opcode";  3: return "pc_next";
      4: return "regs";  5: return "quiet";  6: return "stores";  7: return "sreg";
      8: return "sp";  9: return "sleep";  10: return "undefined";  default: return "state";
    endcase
  endfunction
  function automatic string field_what(int i);
    case (i)
      0: return "retire order (ret_order)";
      1: return "PC (ret_pc)";
      2: return "opcode (ret_insn)";
      3: return "next PC (ret_pc_next)";
      4: return "register writes (ret_reg_*)";
      5: return "quiet pointer updates (ret_reg_quiet)";
      6: return "stores (ret_st_*)";
      7: return "SREG (ret_sreg)";
      8: return "SP (ret_sp)";
      9: return "sleep (ret_sleep)";
      10: return "undefined combination (ret_undefined)";
      default: return "end state: registers, SREG, SP, PC, I/O latches, RAM, program memory";
    endcase
  endfunction
  function automatic string field_param(int i);
    case (i)
      0: return "CHECK_ORDER";  1: return "CHECK_PC";  2: return "CHECK_OPCODE";  3: return "CHECK_PC_NEXT";
      4: return "CHECK_REGS";  5: return "CHECK_QUIET";  6: return "CHECK_STORES";  7: return "CHECK_SREG";
      8: return "CHECK_SP";  9: return "CHECK_SLEEP";  10: return "CHECK_UNDEFINED";  default: return "CHECK_STATE";
    endcase
  endfunction
  localparam int PARAM_MASK =
      (CHECK_ORDER ? QV_CHECK_ORDER : 0) | (CHECK_PC ? QV_CHECK_PC : 0) |
      (CHECK_OPCODE ? QV_CHECK_OPCODE : 0) | (CHECK_PC_NEXT ? QV_CHECK_PC_NEXT : 0) |
      (CHECK_REGS ? QV_CHECK_REGS : 0) | (CHECK_QUIET ? QV_CHECK_QUIET : 0) |
      (CHECK_STORES ? QV_CHECK_STORES : 0) | (CHECK_SREG ? QV_CHECK_SREG : 0) |
      (CHECK_SP ? QV_CHECK_SP : 0) | (CHECK_SLEEP ? QV_CHECK_SLEEP : 0) |
      (CHECK_UNDEFINED ? QV_CHECK_UNDEFINED : 0) | (CHECK_STATE ? STATE_BIT : 0);
  int  CHECK;        // the shim's mask, after +qv_off
  bit  check_state;

  typedef enum int {RUNNING, WATCHING, FINISHED} phase_e;

  chandle  model;
  bit      enabled;
  bit      closed;     // the closing line is out
  phase_e  phase;
  typedef enum int {END_NONE, END_SLEEP, END_UNDEFINED, END_CONFIGURED} end_e;
  end_e    end_kind;
  longint  max_insns, matched, resets;
  int      stall_limit, end_watch, idle, watch;
  bit      started;    // reset was released once: a later reset is one in mid-run
  bit      in_reset;
  // What the clocked block asks the block of text to say (see `say`).
  typedef enum int {SAY_NOTHING, SAY_MISMATCH, SAY_OVERRUN, SAY_STALL, SAY_END, SAY_RESET} say_e;
  say_e    say_what;
  int      say_arg, say_seq;
  longint  over_order;
  realtime over_time;  // the clock edge that sampled the retire the report is about
  int      over_pc, over_insn;

  // The model's setup; the text of what went wrong, or "".
  function automatic string setup();
    string image, elf;
    int    core_id, exbi;
    image = IMAGE;
    if (image == "") void'($value$plusargs("image=%s", image));
    if (HANDLE_NAME != "") begin
      model = qv_dpi_attach(HANDLE_NAME);
      if (model == null) return $sformatf("no model registered under \"%s\"", HANDLE_NAME);
    end else begin
      if (image == "") return "no image (set IMAGE or +image=PATH)";
      core_id = (CORE_ID || $test$plusargs("core_id")) ? 1 : 0;
      exbi = (EXBI || $test$plusargs("exbi")) ? 1 : 0;
      model = qv_dpi_create();
      if (model == null) return "cannot create the model";
      if (qv_dpi_set_options(model, core_id, exbi) != 0 || qv_dpi_load(model, image) != 0)
        return qv_dpi_error(model);
    end
    // An ELF file asked for must be one; an image that is not an ELF file
    // simply names no source.
    elf = ELF;
    if (elf != "" || $value$plusargs("elf=%s", elf)) begin
      if (qv_dpi_load_source(model, elf) != 0) return qv_dpi_error(model);
    end else if (image != "")
      void'(qv_dpi_load_source(model, image));
    return "";
  endfunction

  // A simulation time as text in this module's time unit ($realtime counts
  // in it): a time literal scaled to the unit names it, the coarsest
  // decimal unit that is not larger than it and that its precision keeps.
  function automatic string time_text(realtime t);
    realtime per[6];
    string   name[6];
    per = '{1s, 1ms, 1us, 1ns, 1ps, 1fs};
    name = '{"s", "ms", "us", "ns", "ps", "fs"};
    for (int i = 0; i < 6; i++)
      if (per[i] > 0.0 && per[i] <= 1.0) begin
        realtime v = t / per[i];
        if (v == $floor(v)) return $sformatf("%0d %s", longint'(v), name[i]);
        return $sformatf("%0.3f %s", v, name[i]);
      end
    return $sformatf("%0g (time units of qv_lockstep_checker)", t);
  endfunction

  // The names of +qv_off=LIST, one bit each; "" or what is wrong.
  function automatic string parse_off(string list, output int bits);
    int start = 0;
    bits = 0;
    for (int i = 0; i <= list.len(); i++) begin
      if (i == list.len() || list[i] == ",") begin
        string item = list.substr(start, i - 1);
        bit known = 0;
        for (int f = 0; f < FIELD_COUNT; f++)
          if (field_name(f) == item) begin
            bits |= field_bit(f);
            known = 1;
          end
        if (!known) return $sformatf("+qv_off names no field \"%s\"", item);
        start = i + 1;
      end
    end
    return "";
  endfunction

  // Each field switched off, said once; the quiet updates go with the
  // register writes.
  function automatic string choose_fields();
    string list, why;
    int off = 0, mask;
    if ($value$plusargs("qv_off=%s", list)) begin
      why = parse_off(list, off);
      if (why != "") return why;
    end
    mask = PARAM_MASK & ~off;
    if ((mask & QV_CHECK_REGS) == 0) mask &= ~QV_CHECK_QUIET;
    for (int f = 0; f < FIELD_COUNT; f++)
      if ((mask & field_bit(f)) == 0 && !(field_bit(f) == QV_CHECK_QUIET && (mask & QV_CHECK_REGS) == 0)) begin
        if ((off & field_bit(f)) != 0)
          $display("quorvik lockstep: not compared: %s (+qv_off=%s)", field_what(f), field_name(f));
        else
          $display("quorvik lockstep: not compared: %s (%s=0)", field_what(f), field_param(f));
      end
    CHECK = mask & ~STATE_BIT;
    check_state = (mask & STATE_BIT) != 0;
    return "";
  endfunction

  function automatic void fail(string why);
    $display("quorvik lockstep: FAIL %s", why);
    closed = 1'b1;
    phase = FINISHED;
    $fatal(1, "lockstep failed");
  endfunction

  // (Strings built by if, not ?:, which some simulators pad to one width.)
  function automatic string reset_note();
    if (resets == 0) return "";
    if (resets == 1) return "; 1 reset in mid-run (RAM before it taken from the core, not compared)";
    return $sformatf("; %0d resets in mid-run (RAM before the last taken from the core, not compared)", resets);
  endfunction

  function automatic string ended_at();
    if (end_kind == END_SLEEP) return "SLEEP";
    if (end_kind == END_UNDEFINED) return "an undefined pointer combination";
    return $sformatf("the configured end (+max_insns=%0d)", max_insns);
  endfunction

  // The end-of-run compare, made where the run ended; an integer only,
  // the text comes with the closing line.
  function automatic int compare_state();
    return check_state ? qv_dpi_compare_state(model, STATE_LIST) : 0;
  endfunction

  // What the closing line says of the end state; "" after a FAIL for it.
  function automatic string state_verdict(int differ, bit may_fail);
    if (!check_state)
      return "end state not compared: registers, SREG, SP, PC, I/O latches, RAM, program memory";
    if (differ == 0) return qv_dpi_state_summary(model);
    $write("%s", qv_dpi_report(model));
    if (may_fail) begin
      if (differ < 0)
        fail($sformatf("%s; a core that cannot give it sets CHECK_STATE to 0", qv_dpi_state_summary(model)));
      else
        fail($sformatf("%s after %0d instructions matched, ended at %s", qv_dpi_state_summary(model),
                       matched, ended_at()));
      return "";
    end
    return qv_dpi_state_summary(model);
  endfunction

  function automatic void pass(int differ);
    string state;
    state = state_verdict(differ, 1'b1);
    if (closed) return;
    $display("quorvik lockstep: PASS %0d instructions matched, ended at %s; %s%s", matched, ended_at(), state,
             reset_note());
    closed = 1'b1;
    phase = FINISHED;
    if (FINISH_AT_END) $finish;
  endfunction

  initial begin
    string why;
    done = 1'b0;
    checked = 0;
    matched = 0;
    resets = 0;
    closed = 1'b0;
    phase = RUNNING;
    end_kind = END_NONE;
    say_what = SAY_NOTHING;
    say_seq = 0;
    idle = 0;
    started = 1'b0;
    in_reset = 1'b0;
    model = null;
    if (!$value$plusargs("max_insns=%d", max_insns)) max_insns = MAX_INSNS;
    if (!$value$plusargs("stall_cycles=%d", stall_limit)) stall_limit = STALL_CYCLES;
    if (!$value$plusargs("end_watch=%d", end_watch)) end_watch = END_WATCH;
    enabled = !$test$plusargs("qv_nocheck");
    if (enabled) begin
      why = choose_fields();
      if (why == "") why = setup();
      if (why != "") fail(why);
      else qv_dpi_set_state_scope(model, STATE_SCOPE);
      if (stall_limit <= 0) $display("quorvik lockstep: no stall limit (+stall_cycles=0)");
    end
  end

  // The clocked block handles integers only and hands every line of text
  // to the block below (`say`): inlined into the clocked block, the
  // strings of the text were made and dropped on every cycle, which cost
  // the run more than the core itself.

  function automatic void say(say_e what, int arg);
    say_what = what;
    say_arg = arg;
    say_seq++;
  endfunction

  // The end reached: the state compared now, and a pass unless it differs.
  function automatic void at_end();
    int differ;
    differ = compare_state();
    if (differ == 0) done = 1'b1;
    phase = FINISHED;
    say(SAY_END, differ);
  endfunction

  function automatic void retire();
    int diff;
    if (phase != RUNNING) begin
      over_order = longint'(ret_order);
      over_pc = 32'(ret_pc);
      over_insn = 32'(ret_insn);
      over_time = $realtime;
      phase = FINISHED;
      say(SAY_OVERRUN, 0);
      return;
    end
    diff = qv_dpi_check(model, CHECK, ret_order, 32'(ret_pc), 32'(ret_insn),
                        32'(ret_pc_next), 32'(ret_sreg), 32'(ret_sp),
                        32'(ret_sleep), 32'(ret_undefined), 32'(ret_reg_count),
                        ret_reg_num, ret_reg_val, ret_reg_quiet,
                        32'(ret_st_count), ret_st_addr, ret_st_val);
    if (diff != QV_MATCH) begin
      over_pc = 32'(ret_pc);
      over_time = $realtime;
      phase = FINISHED;
      say(SAY_MISMATCH, diff);
      return;
    end
    matched++;
    checked <= 64'(matched);
    idle = 0;
    if (ret_sleep || ret_undefined) begin
      end_kind = ret_sleep ? END_SLEEP : END_UNDEFINED;
      phase = WATCHING;
      watch = end_watch;
    end else if (max_insns > 0 && matched == max_insns) begin
      // The core goes on running: compare now, before it retires more.
      end_kind = END_CONFIGURED;
      at_end();
    end
  endfunction

  always @(posedge clk or negedge rst_n) begin
    if (!rst_n) begin
      if (enabled && phase != FINISHED && started && !in_reset) begin
        int taken;
        taken = qv_dpi_reset(model, check_state ? 1 : 0);
        resets++;
        phase = RUNNING;
        idle = 0;
        say(SAY_RESET, taken);
      end
      in_reset = 1'b1;
    end else begin
      in_reset = 1'b0;
      started = 1'b1;
      if (enabled && phase != FINISHED) begin
        if (ret_valid) retire();
        else if (phase == RUNNING) begin
          idle++;
          if (stall_limit > 0 && idle >= stall_limit) begin
            phase = FINISHED;
            say(SAY_STALL, idle);
          end
        end else if (watch <= 0) at_end();
        else watch--;
      end
    end
  end

  // Every line the clocked block asks for, once per request.
  always @(say_seq) begin
    case (say_what)
      SAY_MISMATCH: begin
        $write("%s", qv_dpi_report(model));
        $display("  time:        %s (the clock edge that sampled this retire)", time_text(over_time));
        fail($sformatf("%s differs at PC %04x after %0d instructions matched, at %s", qv_dpi_diff_name(say_arg),
                       over_pc[15:0], matched, time_text(over_time)));
      end
      SAY_OVERRUN: begin
        $display("quorvik lockstep: retired after the end: order %0d pc %04x insn %04x  %s  at %s", over_order,
                 over_pc[15:0], over_insn[15:0], qv_dpi_disassemble(model, over_insn, over_pc),
                 time_text(over_time));
        fail($sformatf("an instruction retired after the end (%s, %0d instructions matched)", ended_at(),
                       matched));
      end
      SAY_STALL:
        fail($sformatf("stalled: no instruction retired in %0d cycles (+stall_cycles), %0d instructions matched",
                       say_arg, matched));
      SAY_END: pass(say_arg);
      SAY_RESET: begin
        string how;
        if (say_arg < 0) how = "it keeps its own RAM";
        else if (say_arg == 1) how = "RAM and program memory taken from the core, 1 location differed";
        else how = $sformatf("RAM and program memory taken from the core, %0d locations differed", say_arg);
        $display("quorvik lockstep: reset after %0d instructions matched: the model restarts with the core (%s)",
                 matched, how);
      end
      default: ;
    endcase
  end

  // A run the testbench ended before its end is not a pass, whatever
  // matched so far; the state is compared as far as it went.
  final begin
    if (enabled && !closed && model != null) begin
      if (matched == 0)
        $display("quorvik lockstep: FAIL no instruction retired");
      else if (phase == WATCHING) begin
        // The run reached its end; only the watch for retires after it was
        // cut short, and the closing line says so.
        string state;
        state = state_verdict(compare_state(), 1'b1);
        if (!closed)
          $display("quorvik lockstep: PASS %0d instructions matched, ended at %s; %s%s; %s", matched, ended_at(),
                   state, reset_note(), "not watched for retires after it (the testbench ended the run)");
      end else
        $display("quorvik lockstep: INCOMPLETE %0d instructions matched, the run stopped before SLEEP; %s%s", matched,
                 state_verdict(compare_state(), 1'b0), reset_note());
      closed = 1'b1;
    end
    if (enabled && model != null) qv_dpi_destroy(model);
  end

endmodule
