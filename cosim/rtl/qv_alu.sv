// The 8-bit ALU: one adder/subtractor with carry-in, the logic unit, the
// right shifter, and the SREG bits each family defines. Purely
// combinational.
module qv_alu
  import qv_pkg::*;
(
  input  alu_op_e    op,
  input  logic [7:0] a,      // Rd
  input  logic [7:0] b,      // Rr or K
  input  logic [2:0] bitn,   // BLD's bit
  input  logic [7:0] sreg_in,
  output logic [7:0] r,
  output logic [7:0] sreg_out
);
  localparam int C = 0, Z = 1, N = 2, V = 3, S = 4, H = 5, T = 6;
  `QV_FAULT_SELECT

  logic       sub, cin, carry_chain;
  logic [7:0] x, y;
  logic [8:0] sum;
  /* verilator lint_off UNUSEDSIGNAL */
  logic [4:0] low;  // only its carry/borrow out, H, is used
  /* verilator lint_on UNUSEDSIGNAL */
  logic       cout, hout, vout;

  // NEG is 0 - Rd, INC and DEC are Rd +/- 1: all through the one adder.
  always_comb begin
    sub = op inside {ALU_SUB, ALU_SBC, ALU_NEG, ALU_DEC};
    carry_chain = (op == ALU_SBC) || (op == ALU_ADC && !`QV_FAULT(ADC_CARRY));
    cin = carry_chain ? sreg_in[C] : 1'b0;
    x = (op == ALU_NEG) ? 8'h00 : a;
    y = (op == ALU_NEG) ? a : (op inside {ALU_INC, ALU_DEC}) ? 8'h01 : b;
    if (sub) begin
      sum = {1'b0, x} - {1'b0, y} - {8'b0, cin};
      low = {1'b0, x[3:0]} - {1'b0, y[3:0]} - {4'b0, cin};
      vout = (x[7] & ~y[7] & ~sum[7]) | (~x[7] & y[7] & sum[7]);
    end else begin
      sum = {1'b0, x} + {1'b0, y} + {8'b0, cin};
      low = {1'b0, x[3:0]} + {1'b0, y[3:0]} + {4'b0, cin};
      vout = (x[7] & y[7] & ~sum[7]) | (~x[7] & ~y[7] & sum[7]);
    end
    cout = sum[8];
    hout = low[4];
  end

  always_comb begin
    logic [7:0] s;
    logic n, v;
    s = sreg_in;
    r = 8'h00;
    unique case (op)
      ALU_ADD, ALU_ADC, ALU_SUB, ALU_SBC, ALU_NEG: begin
        r = sum[7:0];
        s[H] = hout;
        s[V] = (`QV_FAULT(FLAG_V) && op inside {ALU_ADD, ALU_ADC}) ? cout : vout;
        s[C] = cout;
        // A zero byte keeps Z through a borrow chain; any other clears it.
        s[Z] = (op == ALU_SBC) ? (r == 8'h00) & sreg_in[Z] : (r == 8'h00);
      end
      ALU_INC, ALU_DEC: begin
        r = sum[7:0];
        s[V] = vout;
        s[Z] = (r == 8'h00);
      end
      ALU_AND, ALU_OR, ALU_EOR, ALU_COM: begin
        unique case (op)
          ALU_AND: r = a & b;
          ALU_OR:  r = a | b;
          ALU_EOR: r = a ^ b;
          default: r = ~a;
        endcase
        s[V] = 1'b0;
        s[Z] = (r == 8'h00);
        if (op == ALU_COM) s[C] = 1'b1;
      end
      ALU_ASR, ALU_LSR, ALU_ROR: begin
        unique case (op)
          ALU_ASR: r = {a[7], a[7:1]};
          ALU_LSR: r = {1'b0, a[7:1]};
          default: r = {sreg_in[C], a[7:1]};
        endcase
        s[C] = a[0];
        s[V] = r[7] ^ a[0];
        s[Z] = (r == 8'h00);
      end
      ALU_SWAP: r = {a[3:0], a[7:4]};
      ALU_PASS: r = b;
      ALU_BLD: begin
        r = a;
        r[bitn] = sreg_in[T];
      end
      default: r = b;
    endcase
    // Every flag-setting family derives N and S the same way.
    n = r[7];
    v = s[V];
    if (!(op inside {ALU_SWAP, ALU_PASS, ALU_BLD})) begin
      s[N] = n;
      s[S] = n ^ v;
    end
    sreg_out = s;
  end
endmodule
