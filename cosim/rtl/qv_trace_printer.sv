// Rebuilds quorvik's text trace from a retire port alone: the S and L
// lines, the step lines of -d (+debug), the SLEEP line and the final report,
// so an RTL run can go through quorvik-tracecmp. The registers and RAM of
// the report are shadows kept from the port's register writes and stores;
// both start at zero, as the core's do.
//
// Plusargs: +loops=N ends the run silently after N instructions, like -l
// (default 200; 0 or less runs nothing); +debug prints the step lines.
//
// Two watchdogs end a run the text could not judge, each with one
// "qv_trace_printer: FAIL" line on standard error and status 1:
// +stall_cycles=N cycles without a retire (default 100000, 0: none), and
// a retire within +end_watch=N cycles after SLEEP (default 16), a core
// that runs on past its end.
/* verilator lint_off BLKSEQ */  // testbench code: blocking, in order
module qv_trace_printer (
  input logic            clk,
  input logic            ret_valid,
  input logic [63:0]     ret_order,
  input logic [15:0]     ret_insn,
  input logic [15:0]     ret_pc,
  input logic [15:0]     ret_pc_next,
  input logic [7:0]      ret_sreg,
  input logic [15:0]     ret_sp,
  input logic            ret_sleep,
  input logic            ret_undefined,
  input logic [1:0]      ret_reg_count,
  input logic [2:0][4:0] ret_reg_num,
  input logic [2:0][7:0] ret_reg_val,
  input logic [2:0]      ret_reg_quiet,
  input logic [1:0]      ret_st_count,
  input logic [1:0][10:0] ret_st_addr,
  input logic [1:0][7:0] ret_st_val,
  input logic [1:0]      ret_st_dropped,
  input logic [1:0]      ret_st_indirect,
  input logic [1:0]      ret_st_pc1
);
  localparam int STDERR = 32'h8000_0002;

  logic [7:0] regs [16];
  logic [7:0] ram [2048];
  longint     loops, done, stall_cycles, idle, end_watch;
  bit         debug, slept;
  logic [15:0] prev_pc, prev_pc_next;
  logic [7:0]  prev_sreg;

  // Only to say which words are undecodable, as the simulator warns about
  // them; the rest of the control word is not needed here.
  /* verilator lint_off UNUSEDSIGNAL */
  qv_pkg::ctrl_t ctrl;
  /* verilator lint_on UNUSEDSIGNAL */
  logic known;
  qv_decode u_dec (.insn(ret_insn), .c(ctrl), .known);

  initial begin
    for (int i = 0; i < 16; i++) regs[i] = 8'h00;
    for (int i = 0; i < 2048; i++) ram[i] = 8'h00;
    if (!$value$plusargs("loops=%d", loops)) loops = 200;
    debug = $test$plusargs("debug");
    if (!$value$plusargs("stall_cycles=%d", stall_cycles)) stall_cycles = 100_000;
    if (!$value$plusargs("end_watch=%d", end_watch)) end_watch = 16;
    done = 0;
    idle = 0;
    slept = 0;
    prev_pc = 16'h0000;
    prev_sreg = 8'h00;
    if (loops <= 0) $finish;
  end

  function automatic bit is_call(logic [15:0] w);
    return w[15:12] == 4'hd || w == 16'h9509;
  endfunction

  // The diagnostic's line number names the combination, as the simulator's does.
  /* verilator lint_off UNUSEDSIGNAL */
  function automatic int undefined_line(logic [15:0] w);
    if (!w[9]) begin
      unique case (w[3:0])
        4'he: return 1270;  4'hd: return 1306;  4'ha: return 1342;
        4'h9: return 1378;  4'h1: return 1414;  default: return 1450;
      endcase
    end
    unique case (w[3:0])
      4'he: return 2312;  4'hd: return 2348;  4'ha: return 2384;
      4'h9: return 2420;  4'h2: return 2456;  default: return 2492;
    endcase
  endfunction

  /* verilator lint_on UNUSEDSIGNAL */

  task automatic report(longint count);
    $write("*** inst-count %0d ***\n", count);
    $write("*** gpr dump ***\n");
    for (int i = 0; i < 16; i++) begin
      $write(" r%0d:%02x", 16 + i, regs[i]);
      if (i % 8 == 7) $write("\n");
    end
    $write("*** ram dump ***\n");
    begin
      bit collapsed = 0;
      for (int a = 'h40; a < 'h140; a += 16) begin
        bit same = 1;
        for (int k = 0; k < 16; k++) if (ram[a + k] != ram[a - 16 + k]) same = 0;
        if (same) begin
          if (!collapsed) $write(" * \n");
          collapsed = 1;
        end else begin
          $write("%04x:", a[15:0]);
          for (int k = 0; k < 16; k++) $write(" %02x", ram[a + k]);
          $write("\n");
          collapsed = 0;
        end
      end
    end
    $write("****************\n");
  endtask

  task automatic give_up(string why);
    $fwrite(STDERR, "qv_trace_printer: FAIL %s\n", why);
    $fflush();
`ifdef VERILATOR
    $stop;
`else
    $fatal(1, "%s", why);
`endif
  endtask

  always @(posedge clk) begin
    if (ret_valid && slept)
      give_up($sformatf("an instruction retired after SLEEP: PC %04x insn %04x (record %0d)", ret_pc, ret_insn, done));
    if (!ret_valid) begin
      idle++;
      if (slept) begin
        if (idle >= end_watch) $finish;
      end else if (stall_cycles > 0 && idle >= stall_cycles)
        give_up($sformatf("stalled: no instruction retired in %0d cycles (%0d records)", idle, done));
    end
    if (ret_valid) begin
      bit emitted = 0;
      idle = 0;
      // The text shows neither field, so a port that got them wrong would
      // pass every trace comparison: check them against the records.
      if (ret_order != 64'(done) || (done > 0 && ret_pc != prev_pc_next)) begin
        $fwrite(STDERR, "qv_trace_printer: record %0d: ret_order %0d, ret_pc %04x after ret_pc_next %04x\n",
                done, ret_order, ret_pc, prev_pc_next);
        $fflush();
`ifdef VERILATOR
        $stop;
`else
        $fatal(1, "inconsistent retire port");
`endif
      end
      prev_pc_next = ret_pc_next;
      if (!known) $fwrite(STDERR, "decoder:59: WARNING: Unknown opcode: 0x%04x\n", ret_insn);
      if (ret_undefined) begin
        if (ret_insn[9])
          $fwrite(STDERR, "\ndecoder:%0d: ERROR: Results of operation are undefined: 0x%04x\n\n",
                  undefined_line(ret_insn), ret_insn);
        else
          $fwrite(STDERR, "\ndecoder:%0d: ERROR: Results of operation are undefined\n\n",
                  undefined_line(ret_insn));
        $fflush();
`ifdef VERILATOR
        $stop;  // qv_sim_exit.cpp turns it into exit status 1, with no text of its own
`else
        $fatal(1, "undefined pointer combination");
`endif
      end
      for (int i = 0; i < 3; i++) begin
        if (i < int'(ret_reg_count)) begin
          regs[ret_reg_num[i][3:0]] = ret_reg_val[i];
          if (!ret_reg_quiet[i]) begin
            $write("L r%2d = %02x : PC %04x FLAGS %02x SP %04x\n",
                   ret_reg_num[i], ret_reg_val[i], ret_pc, ret_sreg, ret_sp);
            emitted = 1;
          end
        end
      end
      for (int i = 0; i < 2; i++) begin
        if (i < int'(ret_st_count)) begin
          logic [15:0] spc, ssp;
          logic [7:0]  sflags;
          // The first byte a call pushes was stored one SP higher and
          // before the second could land on SREG; the second shows PC + 1.
          bit first_of_call = is_call(ret_insn) && !ret_st_pc1[i];
          spc = ret_pc + 16'(ret_st_pc1[i]);
          ssp = first_of_call ? ret_sp + 16'd1 : ret_sp;
          sflags = first_of_call ? prev_sreg : ret_sreg;
          $write("S mem[%04x] = %02x : PC %04x FLAGS %02x SP %04x\n",
                 {5'b0, ret_st_addr[i]}, ret_st_val[i], spc, sflags, ssp);
          if (!ret_st_dropped[i]) ram[ret_st_addr[i]] = ret_st_val[i];
          if (!ret_st_indirect[i]) emitted = 1;
        end
      end
      done++;
      if (ret_sleep) begin
        $write("SLEEP  : PC %04x FLAGS %02x SP %04x\n", ret_pc, ret_sreg, ret_sp);
        report(longint'(ret_order) + 1);
        $fflush();
        // Not ended yet: a core that runs on past SLEEP is caught here.
        slept = 1;
      end else begin
        // prev_pc + 1 in full width: after 0xffff nothing is sequential.
        if (debug && !emitted &&
            (ret_sreg != prev_sreg || {1'b0, ret_pc} != {1'b0, prev_pc} + 17'd1))
          $write("       : PC %04x FLAGS %02x SP %04x\n", ret_pc, ret_sreg, ret_sp);
        prev_pc = ret_pc;
        prev_sreg = ret_sreg;
        if (done >= loops) begin
          $fflush();
          $finish;
        end
      end
    end
  end
endmodule
