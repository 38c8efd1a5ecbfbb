// The retire port of qv_core as signals of a testbench, named as the
// ports are, so that `qv_core u_core (.*)` and the checker's `(.*)` meet
// on them.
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
