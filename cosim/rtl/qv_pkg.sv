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

endpackage
