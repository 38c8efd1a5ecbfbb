// Opcode word to control word. Every encoding of the reduced core is one
// word, so decoding is a pure function of the fetched word.
module qv_decode
  import qv_pkg::*;
(
  input  logic [15:0] insn,
  output ctrl_t       c,
  output logic        known   // a word of the opcode map; any other runs as NOP
);
  // Operand fields, cut once; the case below only routes them.
  logic [4:0] f_rd5, f_rr5, f_rd16;
  logic [7:0] f_k8, f_addr7, f_a6, f_a5;
  logic [4:0] f_q5;
  logic [11:0] f_k7, f_k12;
  assign f_rd5   = insn[8:4];
  assign f_rr5   = {insn[9], insn[3:0]};
  assign f_rd16  = {1'b1, insn[7:4]};
  assign f_k8    = {insn[11:8], insn[3:0]};
  // Bit 8 clear selects 0x40-0x7F: this core's own reading of the field.
  assign f_addr7 = {insn[8], ~insn[8], insn[10:9], insn[3:0]};
  assign f_a6    = {2'b00, insn[10:9], insn[3:0]};
  assign f_a5    = {3'b000, insn[7:3]};
  assign f_q5    = {insn[11:10], insn[2:0]};
  assign f_k7    = {{5{insn[9]}}, insn[9:3]};
  assign f_k12   = insn[11:0];

  always_comb begin
    c = '0;
    c.rd = f_rd5;
    c.rr = f_rr5;
    c.imm = f_k8;
    c.alu = ALU_PASS;
    c.mem = MEM_NONE;
    c.pcsel = PC_NEXT;
    c.cond = COND_NEVER;
    c.bitn = insn[2:0];
    known = 1'b1;

    casez (insn)
      // ---- no operands ----
      16'h0000, 16'h95A8: ;                                   // NOP, WDR
      16'h9588: c.sleep = 1'b1;                               // SLEEP
      16'h9409: c.pcsel = PC_Z;                               // IJMP
      16'h9509: begin c.pcsel = PC_Z; c.mem = MEM_PUSH; c.two_cycle = 1'b1; end  // ICALL
      16'h9508: begin c.pcsel = PC_STACK; c.mem = MEM_POP; c.two_cycle = 1'b1; end  // RET
      16'h9518: begin c.pcsel = PC_STACK; c.mem = MEM_POP; c.two_cycle = 1'b1; c.reti = 1'b1; end

      // ---- two registers ----
      16'b0000_01??_????_????: begin c.alu = ALU_SBC; c.alu_flags = 1'b1; end                 // CPC
      16'b0000_10??_????_????: begin c.alu = ALU_SBC; c.alu_flags = 1'b1; c.alu_wb = 1'b1; end // SBC
      16'b0000_11??_????_????: begin c.alu = ALU_ADD; c.alu_flags = 1'b1; c.alu_wb = 1'b1; end // ADD
      16'b0001_00??_????_????: c.cond = COND_EQUAL;                                             // CPSE
      16'b0001_01??_????_????: begin c.alu = ALU_SUB; c.alu_flags = 1'b1; end                 // CP
      16'b0001_10??_????_????: begin c.alu = ALU_SUB; c.alu_flags = 1'b1; c.alu_wb = 1'b1; end // SUB
      16'b0001_11??_????_????: begin c.alu = ALU_ADC; c.alu_flags = 1'b1; c.alu_wb = 1'b1; end // ADC
      16'b0010_00??_????_????: begin c.alu = ALU_AND; c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b0010_01??_????_????: begin c.alu = ALU_EOR; c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b0010_10??_????_????: begin c.alu = ALU_OR;  c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b0010_11??_????_????: begin c.alu = ALU_PASS; c.alu_wb = 1'b1; end                   // MOV

      // ---- register and constant ----
      16'b0011_????_????_????: begin c.rd = f_rd16; c.use_imm = 1'b1; c.alu = ALU_SUB; c.alu_flags = 1'b1; end // CPI
      16'b0100_????_????_????: begin c.rd = f_rd16; c.use_imm = 1'b1; c.alu = ALU_SBC; c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b0101_????_????_????: begin c.rd = f_rd16; c.use_imm = 1'b1; c.alu = ALU_SUB; c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b0110_????_????_????: begin c.rd = f_rd16; c.use_imm = 1'b1; c.alu = ALU_OR;  c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b0111_????_????_????: begin c.rd = f_rd16; c.use_imm = 1'b1; c.alu = ALU_AND; c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b1110_????_????_????: begin c.rd = f_rd16; c.use_imm = 1'b1; c.alu = ALU_PASS; c.alu_wb = 1'b1; end // LDI

      // ---- pointer loads and stores, stack, one-register ALU ----
      16'b1001_000?_????_0001: begin c.mem = MEM_LOAD;  c.use_ptr = 1'b1; c.ptr = PTR_Z; c.upd = UPD_POSTINC; end
      16'b1001_000?_????_0010: begin c.mem = MEM_LOAD;  c.use_ptr = 1'b1; c.ptr = PTR_Z; c.upd = UPD_PREDEC; end
      16'b1001_000?_????_1001: begin c.mem = MEM_LOAD;  c.use_ptr = 1'b1; c.ptr = PTR_Y; c.upd = UPD_POSTINC; end
      16'b1001_000?_????_1010: begin c.mem = MEM_LOAD;  c.use_ptr = 1'b1; c.ptr = PTR_Y; c.upd = UPD_PREDEC; end
      16'b1001_000?_????_1100: begin c.mem = MEM_LOAD;  c.use_ptr = 1'b1; c.ptr = PTR_X; end
      16'b1001_000?_????_1101: begin c.mem = MEM_LOAD;  c.use_ptr = 1'b1; c.ptr = PTR_X; c.upd = UPD_POSTINC; end
      16'b1001_000?_????_1110: begin c.mem = MEM_LOAD;  c.use_ptr = 1'b1; c.ptr = PTR_X; c.upd = UPD_PREDEC; end
      16'b1001_000?_????_1111: c.mem = MEM_POP;                                                    // POP
      16'b1001_001?_????_0001: begin c.mem = MEM_STORE; c.use_ptr = 1'b1; c.ptr = PTR_Z; c.upd = UPD_POSTINC; end
      16'b1001_001?_????_0010: begin c.mem = MEM_STORE; c.use_ptr = 1'b1; c.ptr = PTR_Z; c.upd = UPD_PREDEC; end
      16'b1001_001?_????_1001: begin c.mem = MEM_STORE; c.use_ptr = 1'b1; c.ptr = PTR_Y; c.upd = UPD_POSTINC; end
      16'b1001_001?_????_1010: begin c.mem = MEM_STORE; c.use_ptr = 1'b1; c.ptr = PTR_Y; c.upd = UPD_PREDEC; end
      16'b1001_001?_????_1100: begin c.mem = MEM_STORE; c.use_ptr = 1'b1; c.ptr = PTR_X; end
      16'b1001_001?_????_1101: begin c.mem = MEM_STORE; c.use_ptr = 1'b1; c.ptr = PTR_X; c.upd = UPD_POSTINC; end
      16'b1001_001?_????_1110: begin c.mem = MEM_STORE; c.use_ptr = 1'b1; c.ptr = PTR_X; c.upd = UPD_PREDEC; end
      16'b1001_001?_????_1111: c.mem = MEM_PUSH;                                                   // PUSH
      16'b1001_010?_????_0000: begin c.alu = ALU_COM;  c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b1001_010?_????_0001: begin c.alu = ALU_NEG;  c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b1001_010?_????_0010: begin c.alu = ALU_SWAP; c.alu_wb = 1'b1; end
      16'b1001_010?_????_0011: begin c.alu = ALU_INC;  c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b1001_010?_????_0101: begin c.alu = ALU_ASR;  c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b1001_010?_????_0110: begin c.alu = ALU_LSR;  c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b1001_010?_????_0111: begin c.alu = ALU_ROR;  c.alu_flags = 1'b1; c.alu_wb = 1'b1; end
      16'b1001_010?_????_1010: begin c.alu = ALU_DEC;  c.alu_flags = 1'b1; c.alu_wb = 1'b1; end

      // ---- register bit ----
      16'b1111_100?_????_0???: begin c.alu = ALU_BLD; c.alu_wb = 1'b1; end                        // BLD
      16'b1111_101?_????_0???: c.bst = 1'b1;                                                       // BST
      16'b1111_110?_????_0???: c.cond = COND_REG_CLR;                                              // SBRC
      16'b1111_111?_????_0???: c.cond = COND_REG_SET;                                              // SBRS

      // ---- conditional branches on an SREG bit ----
      16'b1111_00??_????_????: begin c.pcsel = PC_BRANCH; c.cond = COND_SREG_SET; c.rel = f_k7; end
      16'b1111_01??_????_????: begin c.pcsel = PC_BRANCH; c.cond = COND_SREG_CLR; c.rel = f_k7; end

      // ---- displacement through Y and Z (q = 0 is plain LD/ST Y, Z); q has
      // five bits here, bit 13 set is LDS/STS ----
      16'b1000_??0?_????_0???: begin c.mem = MEM_LOAD;  c.use_ptr = 1'b1; c.ptr = PTR_Z; c.disp = f_q5; end
      16'b1000_??0?_????_1???: begin c.mem = MEM_LOAD;  c.use_ptr = 1'b1; c.ptr = PTR_Y; c.disp = f_q5; end
      16'b1000_??1?_????_0???: begin c.mem = MEM_STORE; c.use_ptr = 1'b1; c.ptr = PTR_Z; c.disp = f_q5; end
      16'b1000_??1?_????_1???: begin c.mem = MEM_STORE; c.use_ptr = 1'b1; c.ptr = PTR_Y; c.disp = f_q5; end

      // ---- SREG bit set and clear ----
      16'b1001_0100_0???_1000: begin c.sreg_bset = 1'b1; c.bitn = insn[6:4]; end
      16'b1001_0100_1???_1000: begin c.sreg_bclr = 1'b1; c.bitn = insn[6:4]; end

      // ---- low I/O bits ----
      16'b1001_1000_????_????: begin c.mem = MEM_BITS; c.abs_addr = f_a5; end                     // CBI
      16'b1001_1001_????_????: begin c.mem = MEM_READ; c.abs_addr = f_a5; c.cond = COND_IO_CLR; end // SBIC
      16'b1001_1010_????_????: begin c.mem = MEM_BITS; c.abs_addr = f_a5; c.bit_value = 1'b1; end  // SBI
      16'b1001_1011_????_????: begin c.mem = MEM_READ; c.abs_addr = f_a5; c.cond = COND_IO_SET; end // SBIS

      // ---- I/O and one-word absolute ----
      16'b1011_0???_????_????: begin c.mem = MEM_LOAD;  c.abs_addr = f_a6; end                    // IN
      16'b1011_1???_????_????: begin c.mem = MEM_STORE; c.abs_addr = f_a6; end                    // OUT
      16'b1010_0???_????_????: begin c.mem = MEM_LOAD;  c.abs_addr = f_addr7; c.rd = f_rd16; end  // LDS
      16'b1010_1???_????_????: begin c.mem = MEM_STORE; c.abs_addr = f_addr7; c.rd = f_rd16; end  // STS

      // ---- relative jump and call ----
      16'b1100_????_????_????: begin c.pcsel = PC_REL; c.rel = f_k12; end
      16'b1101_????_????_????: begin c.pcsel = PC_REL; c.rel = f_k12; c.mem = MEM_PUSH; c.two_cycle = 1'b1; end

      default: known = 1'b0;
    endcase
  end
endmodule
