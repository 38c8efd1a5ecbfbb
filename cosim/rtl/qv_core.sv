// Example RTL implementation of the reduced AVR core: sixteen registers,
// one-word encodings, program memory visible in the data space from 0x4000.
//
// Most instructions take one cycle: fetch, decode, read registers, one
// data-space access, ALU, write back. Calls and returns move two stack
// bytes and take two cycles, one byte each, so every cycle makes at most
// one data-space access and sees the effect of the one before it (a push
// may land on SPL or on a lock register).
//
// The retire port reports each finished instruction one cycle after it
// completes, from registers: every field is stable for the whole cycle in
// which ret_valid is high and is meant to be sampled at the next posedge.
module qv_core
  import qv_pkg::*;
#(
  parameter bit CORE_ID = 1'b0,  // bit 0 of the status byte (also +core_id)
  parameter bit EXBI    = 1'b0   // CBI/SBI copy the old bit into T (also +exbi)
) (
  input  logic            clk,
  input  logic            rst_n,

  output logic            ret_valid,
  output logic [63:0]     ret_order,
  output logic [15:0]     ret_insn,
  output logic [15:0]     ret_pc,
  output logic [15:0]     ret_pc_next,
  output logic [7:0]      ret_sreg,
  output logic [15:0]     ret_sp,
  output logic            ret_sleep,
  output logic            ret_undefined,
  output logic [1:0]      ret_reg_count,
  output logic [2:0][4:0] ret_reg_num,
  output logic [2:0][7:0] ret_reg_val,
  output logic [2:0]      ret_reg_quiet,
  output logic [1:0]      ret_st_count,
  output logic [1:0][10:0] ret_st_addr,
  output logic [1:0][7:0] ret_st_val,
  // Beyond what a checker needs, for a printer that rebuilds the text trace
  // from the port alone: a store the page-2 lock dropped, a store made
  // through the indirect port (it does not count as the instruction's own
  // trace line), and the second byte of a call's return address (its line
  // shows PC + 1).
  output logic [1:0]      ret_st_dropped,
  output logic [1:0]      ret_st_indirect,
  output logic [1:0]      ret_st_pc1
);

  // ---------------------------------------------------------------- state
  logic [15:0] pc, sp;
  logic [7:0]  sreg;
  logic [7:0]  rf [16];     // r16..r31; a number names rf[number & 15]
  logic        phase;       // second cycle of a call or return
  logic        running;     // set one clock after reset is released
  logic        halted;      // after SLEEP or an undefined combination
  logic [15:0] insn_q;      // the call/return word, held for its second cycle
  logic [7:0]  hi_q;        // first byte a return popped (the high byte)
  logic        pend_valid, pend_dropped, pend_indirect;
  logic [10:0] pend_addr;
  logic [7:0]  pend_val;
  logic [63:0] order;

  `QV_FAULT_SELECT
  logic core_id, exbi;
`ifndef SYNTHESIS
  initial begin
    core_id = CORE_ID | $test$plusargs("core_id");
    exbi    = EXBI | $test$plusargs("exbi");
  end
`else
  assign core_id = CORE_ID;
  assign exbi    = EXBI;
`endif

  // ---------------------------------------------------------------- fetch
  logic [15:0] fetch_word, insn;
  logic [11:0] pm_raddr, pm_waddr;
  logic [15:0] pm_rdata, pm_wdata;
  logic        pm_we;
  logic [12:0] win_mask;

  // Thirteen word lines: a PC above 8191 sees the word its low bits select.
  qv_pmem u_pmem (
    .clk, .fetch_addr(pc[12:0]), .fetch_word,
    .win_addr(pm_raddr), .win_word(pm_rdata),
    .we(pm_we), .waddr(pm_waddr), .wdata(pm_wdata), .win_mask
  );

  assign insn = phase ? insn_q : fetch_word;

  ctrl_t c;
  /* verilator lint_off UNUSEDSIGNAL */
  logic known;  // an undecodable word needs nothing of its own: it runs as NOP
  /* verilator lint_on UNUSEDSIGNAL */
  qv_decode u_dec (.insn, .c, .known);

  // ---------------------------------------------------------------- operands
  logic [7:0] rd_v, rr_v;
  assign rd_v = rf[c.rd[3:0]];
  assign rr_v = rf[c.rr[3:0]];

  logic [15:0] ptr, ptr_new, zptr;
  logic [3:0]  ptr_lo;      // register file index of the pointer's low byte
  always_comb begin
    unique case (c.ptr)
      PTR_X:   ptr_lo = 4'd10;
      PTR_Y:   ptr_lo = 4'd12;
      default: ptr_lo = 4'd14;
    endcase
    ptr     = {rf[ptr_lo | 4'd1], rf[ptr_lo]};
    ptr_new = (c.upd == UPD_POSTINC) ? ptr + 16'd1 : ptr - 16'd1;
    if (`QV_FAULT(POINTER) && c.upd == UPD_POSTINC && c.ptr == PTR_X && c.mem == MEM_LOAD)
      ptr_new = {ptr[15:8], ptr[7:0] + 8'd1};
  end
  assign zptr = {rf[15], rf[14]};

  // Loading or storing a pointer through itself with an update has no
  // defined result. Only the numbers 26..31 are refused: the aliases
  // 10..15 name the same registers but pass.
  logic undefined;
  assign undefined = (c.upd != UPD_NONE) && (c.rd[4:1] == {1'b1, ptr_lo[3:1]});

  // ---------------------------------------------------------------- data space
  logic [15:0] sp_dec, sp_inc, sp_view;
  logic [16:0] daddr;
  logic [7:0]  rdata, wdata;
  logic        dwe, sreg_we, spl_we, sph_we;
  logic        st_line, st_dropped, st_indirect;
  logic [10:0] st_addr;
  logic        active;

  assign active = running && !halted && !(`QV_FAULT(STALL) && order >= 64'd3);
  assign sp_dec = sp - 16'd1;
  assign sp_inc = sp + 16'd1;

  always_comb begin
    sp_view = sp;
    unique case (c.mem)
      // The byte goes to the old SP, formed from the new one plus 1 and not
      // wrapped: below SP 0 it lands in the window at 0x10000.
      MEM_PUSH: begin daddr = {1'b0, sp_dec} + 17'd1; sp_view = sp_dec; end
      MEM_POP:  begin daddr = {1'b0, sp_inc};         sp_view = sp_inc; end
      default:
        if (!c.use_ptr)                daddr = {9'b0, c.abs_addr};
        else if (c.upd == UPD_PREDEC)  daddr = {1'b0, ptr_new};
        else                           daddr = {1'b0, ptr} +  // not wrapped
                                               {12'b0, (`QV_FAULT(STORE_ADDR) && c.mem == MEM_STORE) ? 5'd0 : c.disp};
    endcase
  end

  logic [15:0] ret_addr;
  assign ret_addr = pc + 16'd1;

  always_comb begin
    unique case (c.mem)
      MEM_BITS: begin wdata = rdata; wdata[c.bitn] = c.bit_value; end
      MEM_PUSH: wdata = c.two_cycle ? (phase ? ret_addr[15:8] : ret_addr[7:0]) : rd_v;
      default:
        // A pre-decrement store reads its source after the pointer moved.
        if (c.upd == UPD_PREDEC && c.rd[3:0] == ptr_lo)                wdata = ptr_new[7:0];
        else if (c.upd == UPD_PREDEC && c.rd[3:0] == (ptr_lo | 4'd1)) wdata = ptr_new[15:8];
        else                                                          wdata = rd_v;
    endcase
  end
  assign dwe = active && !undefined && (c.mem inside {MEM_STORE, MEM_BITS, MEM_PUSH});

  qv_dspace u_ds (
    .clk, .rst_n, .core_id,
    .addr(daddr), .rdata, .we(dwe), .wdata, .sreg, .sp(sp_view),
    .sreg_we, .spl_we, .sph_we, .st_line, .st_dropped, .st_indirect, .st_addr,
    .pm_raddr, .pm_rdata, .pm_we, .pm_waddr, .pm_wdata, .win_mask
  );

  // ---------------------------------------------------------------- ALU
  logic [7:0] alu_r, alu_sreg;
  qv_alu u_alu (
    .op(c.alu), .a(rd_v), .b(c.use_imm ? c.imm : rr_v), .bitn(c.bitn),
    .sreg_in(sreg), .r(alu_r), .sreg_out(alu_sreg)
  );

  // ---------------------------------------------------------------- next PC
  logic taken;
  always_comb begin
    unique case (c.cond)
      COND_SREG_SET: taken =  sreg[c.bitn];
      COND_SREG_CLR: taken = ~sreg[c.bitn];
      COND_REG_SET:  taken =  rd_v[c.bitn];
      COND_REG_CLR:  taken = ~rd_v[c.bitn];
      COND_IO_SET:   taken =  rdata[c.bitn];
      COND_IO_CLR:   taken = ~rdata[c.bitn];
      COND_EQUAL:    taken = (rd_v == rr_v) && !`QV_FAULT(SKIP);
      default:       taken = 1'b0;
    endcase
  end

  // Sequential and relative flow wraps at 4096 words; Z and the stack load
  // all sixteen bits.
  logic [15:0] pc_next;
  always_comb begin
    unique case (c.pcsel)
      PC_BRANCH: pc_next = {4'h0, pc[11:0] + (taken ? (`QV_FAULT(BRANCH_SIGN) ? {6'b0, c.rel[5:0]} : c.rel) + 12'd1
                                                    : 12'd1)};
      PC_REL:    pc_next = {4'h0, pc[11:0] + c.rel + 12'd1};
      PC_Z:      pc_next = zptr;
      PC_STACK:  pc_next = {hi_q, rdata};
      default:   pc_next = {4'h0, pc[11:0] + (taken ? 12'd2 : 12'd1)};
    endcase
  end

  // ---------------------------------------------------------------- SREG, SP
  logic [7:0]  sreg_next;
  logic [15:0] sp_next;
  always_comb begin
    sreg_next = c.alu_flags ? alu_sreg : sreg;
    if (c.sreg_bset) sreg_next[c.bitn] = 1'b1;
    if (c.sreg_bclr) sreg_next[c.bitn] = 1'b0;
    if (c.bst)       sreg_next[6] = rd_v[c.bitn];
    if (c.mem == MEM_BITS && exbi) sreg_next[6] = rdata[c.bitn];
    if (c.reti && phase) sreg_next[7] = 1'b1;
    if (sreg_we)     sreg_next = wdata;

    sp_next = sp_view;
    if (`QV_FAULT(SP) && c.mem == MEM_PUSH && !c.two_cycle) sp_next = sp_view - 16'd1;
    if (spl_we) sp_next[7:0]  = wdata;
    if (sph_we) sp_next[15:8] = wdata;
  end

  // ---------------------------------------------------------------- write back
  // Up to three register writes, applied in order (a later one wins when
  // an alias names the same register twice).
  logic [1:0]       wr_n;
  logic [2:0][4:0]  wr_num;
  logic [2:0][7:0]  wr_val;
  logic [2:0]       wr_quiet;
  always_comb begin
    logic [4:0] lo_num, hi_num;
    lo_num = {1'b1, ptr_lo};
    hi_num = {1'b1, ptr_lo | 4'd1};
    wr_n = 2'd0; wr_num = '0; wr_val = '0; wr_quiet = '0;
    if (c.alu_wb) begin
      wr_n = 2'd1; wr_num[0] = c.rd; wr_val[0] = alu_r;
    end else if (c.mem == MEM_LOAD || (c.mem == MEM_POP && !c.two_cycle)) begin
      unique case (c.upd)
        UPD_POSTINC: begin
          wr_n = 2'd3;
          wr_num[0] = c.rd;   wr_val[0] = rdata;
          wr_num[1] = lo_num; wr_val[1] = ptr_new[7:0];  wr_quiet[1] = 1'b1;
          wr_num[2] = hi_num; wr_val[2] = ptr_new[15:8]; wr_quiet[2] = 1'b1;
        end
        UPD_PREDEC: begin
          wr_n = 2'd3;
          wr_num[0] = lo_num; wr_val[0] = ptr_new[7:0];  wr_quiet[0] = 1'b1;
          wr_num[1] = hi_num; wr_val[1] = ptr_new[15:8]; wr_quiet[1] = 1'b1;
          wr_num[2] = c.rd;   wr_val[2] = rdata;
        end
        default: begin
          wr_n = 2'd1; wr_num[0] = c.rd; wr_val[0] = rdata;
        end
      endcase
    end else if (c.mem == MEM_STORE && c.upd != UPD_NONE) begin
      wr_n = 2'd2;
      wr_num[0] = lo_num; wr_val[0] = ptr_new[7:0];  wr_quiet[0] = 1'b1;
      wr_num[1] = hi_num; wr_val[1] = ptr_new[15:8]; wr_quiet[1] = 1'b1;
    end
    if (undefined) wr_n = 2'd0;
  end

  // ---------------------------------------------------------------- registers
  logic first_half;   // first cycle of a two-cycle instruction
  assign first_half = c.two_cycle && !phase;

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) begin
      pc <= '0; sp <= '0; phase <= 1'b0;
      if (!`QV_FAULT(RESET)) sreg <= '0;
      halted <= 1'b0; running <= 1'b0;
      insn_q <= '0; hi_q <= '0; order <= '0;
      pend_valid <= 1'b0; pend_dropped <= 1'b0; pend_indirect <= 1'b0;
      pend_addr <= '0; pend_val <= '0;
      for (int i = 0; i < 16; i++) rf[i] <= 8'h00;
      ret_valid <= 1'b0;
    end else begin
      ret_valid <= 1'b0;
      running <= 1'b1;
      if (active) begin
        for (int i = 0; i < 3; i++)
          if (i < int'(wr_n)) rf[wr_num[i][3:0]] <= wr_val[i];
        if (!undefined) begin
          sreg <= sreg_next;
          sp   <= sp_next;
        end
        if (first_half) begin
          phase <= 1'b1;
          insn_q <= insn;
          hi_q <= rdata;
          pend_valid <= st_line; pend_addr <= st_addr; pend_val <= wdata;
          pend_dropped <= st_dropped; pend_indirect <= st_indirect;
        end else begin
          phase <= 1'b0;
          pend_valid <= 1'b0;
          if (!undefined) pc <= pc_next;
          halted <= (c.sleep & !`QV_FAULT(OVERRUN)) | undefined;
          order <= order + 64'd1;
          ret_valid <= 1'b1;
        end
      end
    end
  end

`ifdef QV_STATE_READ
  // ---------------------------------------------------------------- state read
  // The lockstep checker's end-of-run compare reads the architectural
  // state through this function; spaces and indices are qv_dpi.h's
  // QV_DPI_STATE_*, and -1 answers a location the core does not hold.
  import "DPI-C" context function int qv_dpi_state_source();
  export "DPI-C" function qv_state_read;
  function automatic int qv_state_read(input int space, input int index);
    case (space)
      0: return (index >= 0 && index < 16) ? int'(rf[index[3:0]]) : -1;
      1: return int'(sreg);
      2: return int'(sp);
      3: return int'(pc);
      4: return (index >= 0 && index < 2048) ? int'(u_ds.ram[index[10:0]]) : -1;
      5: case (index)
           'h03: return int'(u_ds.port03);
           'h07: return int'(u_ds.port07);
           'h08: return int'(u_ds.port08);
           'h1e: return int'(u_ds.ind_hi);
           'h20: return int'(u_ds.ind_lo);
           'h32: return int'({u_ds.pm_lock, u_ds.page2_lock, 5'b0, core_id});
           'h33: return int'({2'b00, u_ds.cmd});
           default: return -1;
         endcase
      6: return (index >= 0 && index < 8192) ? int'(u_pmem.mem[index[12:0]]) : -1;
      default: return -1;
    endcase
  endfunction
  initial void'(qv_dpi_state_source());
`endif

  // ---------------------------------------------------------------- retire
  always_ff @(posedge clk) begin
    if (active && !first_half) begin
      ret_order     <= order;
      ret_insn      <= insn;
      ret_pc        <= pc;
      ret_pc_next   <= undefined ? pc : pc_next;
      ret_sreg      <= undefined ? sreg : sreg_next;
      ret_sp        <= undefined ? sp : sp_next;
      ret_sleep     <= c.sleep;
      ret_undefined <= undefined;
      ret_reg_count <= wr_n;
      ret_reg_num   <= wr_num;
      ret_reg_val   <= wr_val;
      ret_reg_quiet <= wr_quiet;
      // A call's two bytes: the first cycle's (if it printed) comes first.
      ret_st_count    <= 2'(pend_valid && phase) + 2'(st_line && !undefined);
      ret_st_addr     <= (pend_valid && phase) ? {st_addr, pend_addr} : {11'b0, st_addr};
      ret_st_val      <= (pend_valid && phase) ? {wdata, pend_val} : {8'b0, wdata};
      ret_st_dropped  <= (pend_valid && phase) ? {st_dropped, pend_dropped} : {1'b0, st_dropped};
      ret_st_indirect <= (pend_valid && phase) ? {st_indirect, pend_indirect} : {1'b0, st_indirect};
      ret_st_pc1      <= (pend_valid && phase) ? 2'b10 : {1'b0, phase};
    end
  end
endmodule
