// The example lockstep testbench: qv_core with qv_lockstep_checker on its
// retire port, clocked from SystemVerilog (verilator --binary).
//
//   +image=PATH      the .mem image (core and model both load it)
//   +elf=PATH        the program's ELF file: the checker's report names the
//                    C line and the variables (built with -gdwarf-4)
//   +core_id +exbi   the run options, given to the core and the model alike
//   +max_insns=N     end the run after N retired instructions (the CLI's -l N;
//                    the checker takes it as the run's configured end)
//   +max_cycles=N    give up after N cycles (default 200000000)
//   +stall_cycles=N  fail after N cycles without a retire (default 100000;
//                    the checker's own limit, and this testbench's under
//                    +qv_nocheck)
//   +reset_after=N   assert reset for three cycles once N instructions have
//                    retired, then run again from the start (once)
//   +qv_nocheck      run the core alone (the checker does nothing)
//   +retire_log=FILE write every retired instruction to FILE, one line of
//                    hex fields each, for a checker outside the simulator
//                    (python/examples/lockstep.py)
//
// The run ends at SLEEP or an undefined combination, after +max_insns, or
// at the first mismatch.
module qv_lockstep_tb;
  logic clk = 1'b0;
  logic rst_n = 1'b0;

  `include "qv_retire_signals.svh"

  qv_core u_core (.*);

  logic            done;
  longint unsigned checked;
  // The example core reports its quiet pointer updates: compare them too.
  qv_lockstep_checker #(.CHECK_QUIET(1'b1)) u_checker (.*);

  always #5 clk = ~clk;

  longint unsigned max_insns, max_cycles, retired, cycles, reset_after, idle, stall_cycles;
  int log_fd;
  bit nocheck;
  initial begin
    string log_path;
    nocheck = $test$plusargs("qv_nocheck");
    log_fd = 0;
    if ($value$plusargs("retire_log=%s", log_path)) begin
      log_fd = $fopen(log_path, "w");
      if (log_fd == 0) $fatal(1, "qv_lockstep_tb: cannot write %s", log_path);
    end
    if (!$value$plusargs("max_insns=%d", max_insns)) max_insns = 0;
    if (!$value$plusargs("max_cycles=%d", max_cycles)) max_cycles = 200_000_000;
    if (!$value$plusargs("stall_cycles=%d", stall_cycles)) stall_cycles = 100_000;
    if (!$value$plusargs("reset_after=%d", reset_after)) reset_after = 0;
    retired = 0;
    cycles = 0;
    idle = 0;
    repeat (2) @(posedge clk);
    @(negedge clk) rst_n = 1'b1;  // away from the edge the core samples it on
  end

  // +reset_after: reset asserted at a clock edge, as a reset synchronised
  // to the clock arrives (the checker samples the last retire at that
  // edge; the instruction completing at it is cut off before it retires),
  // and released three edges later. Clocked, not a wait in the initial
  // block: a pending wait slowed every cycle of Verilator's timing mode.
  longint unsigned reset_at = 0;
  always @(posedge clk) begin
    if (reset_after != 0 && reset_at == 0 && rst_n && retired == reset_after) begin
      reset_at = cycles;
      rst_n <= 1'b0;
    end else if (reset_at != 0 && !rst_n && cycles == reset_at + 3) rst_n <= 1'b1;
  end

  always @(posedge clk) begin
    cycles <= cycles + 1;
    if (rst_n && ret_valid) begin
      // order pc insn pc_next sreg sp sleep undefined, the register writes
      // (count, then number value quiet of each), the stores (count, then
      // address value of each).
      if (log_fd != 0)
        $fwrite(log_fd, "%0h %h %h %h %h %h %0d %0d %0d %h %h %0d %h %h %0d %h %h %0d %0d %h %h %h %h\n",
                ret_order, ret_pc, ret_insn, ret_pc_next, ret_sreg, ret_sp, ret_sleep, ret_undefined,
                ret_reg_count, ret_reg_num[0], ret_reg_val[0], ret_reg_quiet[0],
                ret_reg_num[1], ret_reg_val[1], ret_reg_quiet[1],
                ret_reg_num[2], ret_reg_val[2], ret_reg_quiet[2],
                ret_st_count, ret_st_addr[0], ret_st_val[0], ret_st_addr[1], ret_st_val[1]);
      retired <= retired + 1;
      idle <= 0;
      // With the checker on, it ends the run itself: after SLEEP once it has
      // seen nothing retire after it, and at +max_insns.
      if (nocheck && (ret_sleep || ret_undefined)) $finish;
      if (nocheck && max_insns != 0 && retired + 1 == max_insns) begin
        $display("qv_lockstep_tb: %0d instructions retired (+max_insns)", retired + 1);
        $finish;
      end
    end else if (rst_n) begin
      idle <= idle + 1;
      if (nocheck && stall_cycles != 0 && idle + 1 == stall_cycles)
        $fatal(1, "qv_lockstep_tb: no instruction retired in %0d cycles (%0d retired)", idle + 1, retired);
    end
    if (cycles == max_cycles)
      $fatal(1, "qv_lockstep_tb: %0d cycles without the run ending (%0d instructions retired)",
             cycles, retired);
  end
  final if (log_fd != 0) $fclose(log_fd);
endmodule
