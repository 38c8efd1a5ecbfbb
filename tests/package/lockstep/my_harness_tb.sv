// The RTL half of a team's own C++ harness (my_harness.cpp): the example
// core and the checker, clock and reset driven from C++. The checker
// borrows the model the harness registered as "my_harness.model".
// +corrupt_sreg=N flips SREG.C on the port of retired instruction N.
module my_harness_tb (
  input  logic clk,
  input  logic rst_n,
  output logic ended  // SLEEP or an undefined combination retired
);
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

  always_ff @(posedge clk)
    if (!rst_n) ended <= 1'b0;
    else if (ret_valid && (ret_sleep || ret_undefined)) ended <= 1'b1;

  longint corrupt_at;
  initial if (!$value$plusargs("corrupt_sreg=%d", corrupt_at)) corrupt_at = -1;
  wire [7:0] sreg_seen = ret_sreg ^ {7'b0, $signed(ret_order) == corrupt_at};

  qv_lockstep_checker #(.HANDLE_NAME("my_harness.model"), .CHECK_QUIET(1'b1), .FINISH_AT_END(1'b0)) u_check (
    .clk, .rst_n, .ret_valid, .ret_order, .ret_insn, .ret_pc, .ret_pc_next,
    .ret_sreg(sreg_seen), .ret_sp, .ret_sleep, .ret_undefined,
    .ret_reg_count, .ret_reg_num, .ret_reg_val, .ret_reg_quiet,
    .ret_st_count, .ret_st_addr, .ret_st_val, .done(), .checked());
endmodule
