// A team's own lockstep testbench, built only from an installed quorvik:
// the example core (share/quorvik/examples/rtl/) stands in for their RTL,
// and the checker sits on its retire port. +corrupt_sreg=N flips SREG.C
// on the port of retired instruction N (counted from 0) on its way to the
// checker, a fault the checker has to name.
module my_tb;
  logic clk = 1'b0, rst_n = 1'b0;
  always #5 clk = ~clk;
  initial begin
    repeat (2) @(posedge clk);
    @(negedge clk) rst_n = 1'b1;
  end

  logic             ret_valid, ret_sleep, ret_undefined;
  logic [63:0]      ret_order;
  logic [15:0]      ret_insn, ret_pc, ret_pc_next, ret_sp;
  logic [7:0]       ret_sreg;
  logic [1:0]       ret_reg_count, ret_st_count;
  logic [2:0][4:0]  ret_reg_num;
  logic [2:0][7:0]  ret_reg_val;
  logic [2:0]       ret_reg_quiet;
  logic [1:0][10:0] ret_st_addr;
  logic [1:0][7:0]  ret_st_val;

  qv_core dut (
    .clk, .rst_n, .ret_valid, .ret_order, .ret_insn, .ret_pc, .ret_pc_next, .ret_sreg, .ret_sp,
    .ret_sleep, .ret_undefined, .ret_reg_count, .ret_reg_num, .ret_reg_val, .ret_reg_quiet,
    .ret_st_count, .ret_st_addr, .ret_st_val,
    .ret_st_dropped(), .ret_st_indirect(), .ret_st_pc1());

  longint corrupt_at;
  initial if (!$value$plusargs("corrupt_sreg=%d", corrupt_at)) corrupt_at = -1;
  wire [7:0] sreg_seen = ret_sreg ^ {7'b0, $signed(ret_order) == corrupt_at};

  qv_lockstep_checker #(.CHECK_QUIET(1'b1)) u_check (
    .clk, .rst_n, .ret_valid, .ret_order, .ret_insn, .ret_pc, .ret_pc_next,
    .ret_sreg(sreg_seen), .ret_sp, .ret_sleep, .ret_undefined,
    .ret_reg_count, .ret_reg_num, .ret_reg_val, .ret_reg_quiet,
    .ret_st_count, .ret_st_addr, .ret_st_val, .done(), .checked());
endmodule
