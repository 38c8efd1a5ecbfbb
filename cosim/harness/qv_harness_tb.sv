// The RTL half of the C++ harness variant: qv_core and the checker, with
// the clock and reset driven from C++ (harness_main.cpp). The checker
// borrows the model the harness created and registered under
// "qv_harness.model" instead of making its own.
module qv_harness_tb (
  input  logic            clk,
  input  logic            rst_n,
  output logic            done,      // the checker matched the run to its end
  output longint unsigned checked,
  output longint unsigned retired,   // counted here too: +qv_nocheck leaves the checker idle
  output logic            ended      // SLEEP or an undefined combination retired
);
  logic              ret_valid;
  logic [63:0]       ret_order;
  logic [15:0]       ret_insn, ret_pc, ret_pc_next, ret_sp;
  logic [7:0]        ret_sreg;
  logic              ret_sleep, ret_undefined;
  logic [1:0]        ret_reg_count, ret_st_count;
  logic [2:0][4:0]   ret_reg_num;
  logic [2:0][7:0]   ret_reg_val;
  logic [2:0]        ret_reg_quiet;
  logic [1:0][10:0]  ret_st_addr;
  logic [1:0][7:0]   ret_st_val;
  logic [1:0]        ret_st_dropped, ret_st_indirect, ret_st_pc1;  // the text flow's; unused here

  qv_core u_core (.*);

  always_ff @(posedge clk)
    if (!rst_n) begin
      retired <= 0;
      ended <= 1'b0;
    end else if (ret_valid) begin
      retired <= retired + 1;
      if (ret_sleep || ret_undefined) ended <= 1'b1;
    end

  // The harness ends the run itself, so that it can look at its model
  // afterwards: the checker only raises `done`.
  qv_lockstep_checker #(.HANDLE_NAME("qv_harness.model"), .CHECK_QUIET(1'b1), .FINISH_AT_END(1'b0))
    u_checker (.*);
endmodule
