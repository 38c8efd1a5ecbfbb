// Program memory: 8192 words, an instruction fetch port, a read port for the
// data-space window and one word write port. Words the image leaves out
// read 0xffff, like erased flash.
module qv_pmem (
  input  logic        clk,
  input  logic [12:0] fetch_addr,
  output logic [15:0] fetch_word,
  input  logic [11:0] win_addr,
  output logic [15:0] win_word,
  input  logic        we,
  input  logic [11:0] waddr,
  input  logic [15:0] wdata,
  output logic [12:0] win_mask   // byte-offset mask of the window
);
  logic [15:0] mem [8192];

  assign fetch_word = mem[fetch_addr];
  assign win_word   = mem[{1'b0, win_addr}];

  always_ff @(posedge clk)
    if (we) mem[{1'b0, waddr}] <= wdata;

  // The window's size follows the image's length, fixed at load time: the
  // smallest of 2048, 4096 and 8192 bytes that holds the image.
  logic [12:0] mask_q;
  assign win_mask = mask_q;

`ifndef SYNTHESIS
  initial begin
    string path;
    int fd, words, rom_words;
    /* verilator lint_off UNUSEDSIGNAL */
    logic [15:0] w;  // only counted
    /* verilator lint_on UNUSEDSIGNAL */
    for (int i = 0; i < 8192; i++) mem[i] = 16'hffff;
    words = 0;
    if ($value$plusargs("image=%s", path)) begin
      fd = $fopen(path, "r");
      if (fd == 0) begin
        $fwrite(32'h8000_0002, "qv_pmem: cannot open image %s\n", path);
`ifdef VERILATOR
        $stop;
`else
        $fatal(1);
`endif
      end
      // One hex word per field. $readmemh refuses a file longer than the
      // memory, where the simulator keeps the first 8192 words: such an
      // image is taken from the scan itself.
      while (words <= 8192 && $fscanf(fd, "%h", w) == 1) begin
        if (words < 8192) mem[words] = w;
        words++;
      end
      $fclose(fd);
      if (words > 8192) words = 8192;
      else if (words > 0) $readmemh(path, mem, 0, words - 1);
    end
    if ($value$plusargs("rom_words=%d", rom_words)) words = rom_words;
    mask_q = (words <= 1024) ? 13'h07ff : (words <= 2048) ? 13'h0fff : 13'h1fff;
  end
`else
  initial mask_q = 13'h1fff;
`endif
endmodule
