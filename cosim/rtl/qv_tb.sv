// Top level of the text flow: clock, reset, the core and the trace printer.
// +image=PATH loads the program; see qv_core and qv_trace_printer for the
// other plusargs.
module qv_tb;
  logic clk = 1'b0, rst_n = 1'b0;
  initial forever #5 clk = ~clk;
  initial begin
    repeat (2) @(negedge clk);
    rst_n = 1'b1;
  end

  logic            ret_valid, ret_sleep, ret_undefined;
  logic [63:0]     ret_order;
  logic [15:0]     ret_insn, ret_pc, ret_pc_next, ret_sp;
  logic [7:0]      ret_sreg;
  logic [1:0]      ret_reg_count, ret_st_count;
  logic [2:0][4:0] ret_reg_num;
  logic [2:0][7:0] ret_reg_val;
  logic [2:0]      ret_reg_quiet;
  logic [1:0][10:0] ret_st_addr;
  logic [1:0][7:0] ret_st_val;
  logic [1:0]      ret_st_dropped, ret_st_indirect, ret_st_pc1;

  qv_core u_core (.*);
  qv_trace_printer u_print (.*);
endmodule
