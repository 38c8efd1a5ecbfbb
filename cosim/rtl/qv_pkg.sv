// Control word of the example reduced-core RTL: what the decoder tells the
// datapath about one instruction. The decoder never computes; the datapath
// never looks at the opcode word.
package qv_pkg;

  typedef enum logic [4:0] {
    ALU_ADD, ALU_ADC, ALU_SUB, ALU_SBC, ALU_AND, ALU_OR, ALU_EOR,
    ALU_COM, ALU_NEG, ALU_INC, ALU_DEC, ALU_ASR, ALU_LSR, ALU_ROR,
    ALU_SWAP, ALU_PASS, ALU_BLD
  } alu_op_e;

  // One data-space access at most per cycle; the stack forms that move two
  // bytes (calls and returns) take two cycles.
  typedef enum logic [2:0] {
    MEM_NONE,   // no data-space access
    MEM_LOAD,   // read into a register (LD, LDD, LDS, IN)
    MEM_READ,   // read for a test only (SBIC, SBIS)
    MEM_STORE,  // write a register (ST, STD, STS, OUT)
    MEM_BITS,   // read, change one bit, write back (CBI, SBI)
    MEM_PUSH,   // SP-1, then write at the old SP (PUSH, and each byte of a call)
    MEM_POP     // SP+1, then read there (POP, and each byte of a return)
  } mem_op_e;

  typedef enum logic [1:0] {PTR_X, PTR_Y, PTR_Z} ptr_e;
  typedef enum logic [1:0] {UPD_NONE, UPD_POSTINC, UPD_PREDEC} upd_e;

  // Where PC goes when the instruction completes.
  typedef enum logic [2:0] {
    PC_NEXT,    // sequential, or a skip when the condition holds
    PC_BRANCH,  // PC + k + 1 when the condition holds, else sequential
    PC_REL,     // PC + k + 1 always (RJMP, RCALL)
    PC_Z,       // Z (IJMP, ICALL)
    PC_STACK    // the two popped bytes (RET, RETI)
  } pc_e;

  typedef enum logic [2:0] {
    COND_NEVER, COND_SREG_SET, COND_SREG_CLR, COND_REG_SET, COND_REG_CLR,
    COND_IO_SET, COND_IO_CLR, COND_EQUAL
  } cond_e;

  typedef struct packed {
    logic [4:0]  rd;        // destination, or the source of a store / tested register
    logic [4:0]  rr;        // second source register
    logic [7:0]  imm;       // K8
    logic        use_imm;   // second ALU operand is imm
    alu_op_e     alu;
    logic        alu_wb;    // ALU result goes to rd
    logic        alu_flags; // ALU result sets SREG
    mem_op_e     mem;
    logic        use_ptr;   // address from X/Y/Z, else abs_addr
    ptr_e        ptr;
    upd_e        upd;
    logic [4:0]  disp;      // q of LDD/STD
    logic [7:0]  abs_addr;  // LDS/STS address, or an I/O address
    logic [2:0]  bitn;      // b3, or s3 for BSET/BCLR
    pc_e         pcsel;
    cond_e       cond;
    logic [11:0] rel;       // k7 or k12, sign-extended to 12 bits
    logic        two_cycle; // calls and returns
    logic        sreg_bset;
    logic        sreg_bclr;
    logic        bst;
    logic        bit_value; // SBI writes 1, CBI 0
    logic        reti;
    logic        sleep;
  } ctrl_t;

`ifdef QV_FAULTS
  // The fault build's faults, each a mistake an RTL team makes; which one
  // is in is chosen at run time with +qv_fault=NAME (default adc_carry),
  // so that one build serves the whole table of fault tests.
  typedef enum int {
    FAULT_ADC_CARRY,    // ADC ignores its carry-in
    FAULT_FLAG_V,       // ADD and ADC set V from the carry out
    FAULT_LOST_STORE,   // a RAM write at 0x0700-0x07FF is lost; the port still reports it
    FAULT_STORE_ADDR,   // STD leaves its displacement out of the address
    FAULT_SP,           // PUSH moves SP down by two
    FAULT_SKIP,         // CPSE never skips
    FAULT_POINTER,      // LD X+ loses the carry from XL into XH
    FAULT_BRANCH_SIGN,  // a conditional branch drops its offset's sign
    FAULT_WINDOW,       // a load through the program-memory window takes the other byte
    FAULT_STALL,        // the core stops retiring after three instructions
    FAULT_OVERRUN,      // SLEEP does not halt the core
    FAULT_RESET         // reset leaves SREG as it was
  } fault_e;

  function automatic fault_e fault_chosen();
    string name;
    if (!$value$plusargs("qv_fault=%s", name)) name = "adc_carry";
    case (name)
      "adc_carry":   return FAULT_ADC_CARRY;
      "flag_v":      return FAULT_FLAG_V;
      "lost_store":  return FAULT_LOST_STORE;
      "store_addr":  return FAULT_STORE_ADDR;
      "sp":          return FAULT_SP;
      "skip":        return FAULT_SKIP;
      "pointer":     return FAULT_POINTER;
      "branch_sign": return FAULT_BRANCH_SIGN;
      "window":      return FAULT_WINDOW;
      "stall":       return FAULT_STALL;
      "overrun":     return FAULT_OVERRUN;
      "reset":       return FAULT_RESET;
      default: begin
        $fwrite(32'h8000_0002, "qv_core: no fault named %s\n", name);
        $fatal(1, "unknown +qv_fault");
        return FAULT_ADC_CARRY;
      end
    endcase
  endfunction
`endif

endpackage

// QV_FAULT(KIND): whether the fault build runs with that fault in. A
// module that uses it declares `QV_FAULT_SELECT once.
`ifdef QV_FAULTS
`define QV_FAULT_SELECT qv_pkg::fault_e qv_fault_kind; initial qv_fault_kind = qv_pkg::fault_chosen();
`define QV_FAULT(kind) (qv_fault_kind == qv_pkg::FAULT_``kind)
`else
`define QV_FAULT_SELECT
`define QV_FAULT(kind) 1'b0
`endif
