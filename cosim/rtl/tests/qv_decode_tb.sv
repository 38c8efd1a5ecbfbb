// Lists every opcode word the RTL decoder does not know, one "%04x" a line,
// for decode_map.sh to hold against quorvik-dis.
module qv_decode_tb;
  logic [15:0] insn;
  qv_pkg::ctrl_t c;
  logic known;
  qv_decode u_dec (.insn, .c, .known);
  initial begin
    for (int w = 0; w < 65536; w++) begin
      insn = w[15:0];
      #1;
      if (!known) $write("%04x\n", insn);
    end
    $finish;
  end
  /* verilator lint_off UNUSEDSIGNAL */
  wire unused = ^c;
  /* verilator lint_on UNUSEDSIGNAL */
endmodule
