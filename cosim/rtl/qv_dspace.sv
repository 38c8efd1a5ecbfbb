// The data space: I/O registers below 0x40, 2 KiB of RAM (aliased up to
// 0x3FFF), and the program-memory window from 0x4000. One byte access per
// cycle: a combinational read, a write at the clock edge. SREG and SP live
// in the core; the I/O decode here reads them and tells the core when a
// write lands on them.
module qv_dspace (
  input  logic        clk,
  input  logic        rst_n,
  input  logic        core_id,
  input  logic [16:0] addr,      // up to 0x1001E (Y/Z + q, a push at SP 0)
  output logic [7:0]  rdata,
  input  logic        we,
  input  logic [7:0]  wdata,
  input  logic [7:0]  sreg,
  input  logic [15:0] sp,
  output logic        sreg_we,
  output logic        spl_we,
  output logic        sph_we,
  // the trace line this write prints, if any
  output logic        st_line,
  output logic        st_dropped,
  output logic        st_indirect,
  output logic [10:0] st_addr,
  // program-memory window
  output logic [11:0] pm_raddr,
  input  logic [15:0] pm_rdata,
  output logic        pm_we,
  output logic [11:0] pm_waddr,
  output logic [15:0] pm_wdata,
  input  logic [12:0] win_mask
);
  `QV_FAULT_SELECT
  logic [7:0] ram [2048];
  logic [7:0] port03, port07, port08, ind_hi, ind_lo, wlatch;
  logic [5:0] cmd;
  logic       pm_lock, page2_lock;

  logic        in_io, in_win;
  logic [12:0] woff;
  logic [10:0] ind_a;

  assign in_win = |addr[16:14];
  assign in_io  = ~|addr[16:6];
  assign woff   = addr[12:0] & win_mask;  // 0x4000 is a multiple of every window size
  assign ind_a  = {ind_hi[2:0], ind_lo};
  assign pm_raddr = woff[12:1];

  always_comb begin
    if (in_win) rdata = (woff[0] ^ `QV_FAULT(WINDOW)) ? pm_rdata[15:8] : pm_rdata[7:0];
    else if (in_io) begin
      unique case (addr[5:0])
        6'h03:   rdata = port03;
        6'h07:   rdata = port07;
        6'h08:   rdata = port08;
        6'h1e:   rdata = ind_hi;
        6'h1f:   rdata = ram[ind_a];
        6'h20:   rdata = ind_lo;
        6'h32:   rdata = {pm_lock, page2_lock, 5'b0, core_id};
        6'h33:   rdata = {2'b00, cmd};
        6'h3d:   rdata = sp[7:0];
        6'h3e:   rdata = sp[15:8];
        6'h3f:   rdata = sreg;
        default: rdata = 8'h00;
      endcase
    end else rdata = ram[addr[10:0]];
  end

  // What a write does, decided combinationally so the core can retire it.
  logic ram_we;
  logic [10:0] ram_wa;
  always_comb begin
    sreg_we = 1'b0; spl_we = 1'b0; sph_we = 1'b0;
    st_line = 1'b0; st_dropped = 1'b0; st_indirect = 1'b0; st_addr = addr[10:0];
    pm_we = 1'b0; pm_waddr = woff[12:1]; pm_wdata = {wdata, wlatch};
    ram_we = 1'b0; ram_wa = addr[10:0];
    if (we) begin
      if (in_win) begin
        // Odd byte completes the word with the latched even byte.
        pm_we = ~pm_lock & woff[0];
      end else if (in_io) begin
        unique case (addr[5:0])
          6'h1f: begin
            // The indirect port ignores the page-2 lock.
            st_line = 1'b1; st_indirect = 1'b1; st_addr = ind_a;
            ram_we = 1'b1; ram_wa = ind_a;
          end
          6'h3d: spl_we = 1'b1;
          6'h3e: sph_we = 1'b1;
          6'h3f: sreg_we = 1'b1;
          default: ;
        endcase
      end else begin
        st_line = 1'b1;
        st_dropped = page2_lock & (addr[10:8] == 3'b010);
        ram_we = ~st_dropped & ~(`QV_FAULT(LOST_STORE) && addr[10:8] == 3'b111);
      end
    end
  end

  always_ff @(posedge clk) if (ram_we) ram[ram_wa] <= wdata;

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) begin
      port03 <= '0; port07 <= '0; port08 <= '0; ind_hi <= '0; ind_lo <= '0;
      wlatch <= '0; cmd <= '0; pm_lock <= 1'b1; page2_lock <= 1'b0;
    end else if (we) begin
      if (in_win) begin
        if (!pm_lock && !woff[0]) wlatch <= wdata;
      end else if (in_io) begin
        unique case (addr[5:0])
          6'h03: port03 <= wdata;
          6'h07: port07 <= wdata;
          6'h08: port08 <= wdata;
          6'h1e: ind_hi <= wdata;
          6'h20: ind_lo <= wdata;
          6'h33: begin
            // No single command opens both: each value opens at most one lock.
            cmd        <= wdata[5:0];
            pm_lock    <= (wdata[5:0] != 6'h1d);
            page2_lock <= (wdata[5:0] != 6'h2d);
          end
          default: ;
        endcase
      end
    end
  end

`ifndef SYNTHESIS
  initial for (int i = 0; i < 2048; i++) ram[i] = 8'h00;
`endif
endmodule
