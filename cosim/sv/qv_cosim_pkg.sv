// quorvik's reference model, imported through DPI-C. One chandle is one
// model instance, so several checkers can run side by side in one
// simulation. Packed arrays go over as svBitVecVal (no open arrays), which
// every DPI-C simulator supports.
package qv_cosim_pkg;

  // Which fields qv_check compares (or them together).
  localparam int QV_CHECK_ORDER     = 1 << 0;
  localparam int QV_CHECK_PC        = 1 << 1;
  localparam int QV_CHECK_OPCODE    = 1 << 2;
  localparam int QV_CHECK_PC_NEXT   = 1 << 3;
  localparam int QV_CHECK_REGS      = 1 << 4;
  localparam int QV_CHECK_QUIET     = 1 << 5;
  localparam int QV_CHECK_STORES    = 1 << 6;
  localparam int QV_CHECK_SREG      = 1 << 7;
  localparam int QV_CHECK_SP        = 1 << 8;
  localparam int QV_CHECK_SLEEP     = 1 << 9;
  localparam int QV_CHECK_UNDEFINED = 1 << 10;

  // What qv_check returns.
  localparam int QV_MATCH        = 0;
  localparam int QV_MODEL_FAILED = -1;

  // Record flags and event kinds, as the C API numbers them.
  localparam int QV_REC_SLEEP     = 1 << 0;
  localparam int QV_REC_UNDEFINED = 1 << 3;

  import "DPI-C" function chandle qv_dpi_create();
  import "DPI-C" function void    qv_dpi_destroy(input chandle h);
  import "DPI-C" function chandle qv_dpi_attach(input string name);
  import "DPI-C" function int     qv_dpi_set_options(input chandle h, input int core_id, input int exbi);
  import "DPI-C" function int     qv_dpi_load(input chandle h, input string image_path);
  import "DPI-C" function int     qv_dpi_load_source(input chandle h, input string elf_path);
  import "DPI-C" function string  qv_dpi_error(input chandle h);
  import "DPI-C" function int     qv_dpi_image_words(input chandle h);

  import "DPI-C" function int     qv_dpi_step(input chandle h);
  import "DPI-C" function longint qv_dpi_steps(input chandle h);
  import "DPI-C" function int     qv_dpi_rec_pc(input chandle h);
  import "DPI-C" function int     qv_dpi_rec_opcode(input chandle h);
  import "DPI-C" function int     qv_dpi_rec_next_pc(input chandle h);
  import "DPI-C" function int     qv_dpi_rec_sreg(input chandle h);
  import "DPI-C" function int     qv_dpi_rec_sp(input chandle h);
  import "DPI-C" function int     qv_dpi_rec_flags(input chandle h);
  import "DPI-C" function int     qv_dpi_rec_sleep(input chandle h);
  import "DPI-C" function int     qv_dpi_rec_undefined(input chandle h);
  import "DPI-C" function int     qv_dpi_rec_event_count(input chandle h);
  import "DPI-C" function int     qv_dpi_rec_event(input chandle h, input int index,
      output int kind, output int flags, output int number, output int value,
      output int address, output int pc, output int sreg, output int sp);

  // Steps the model once and compares it with one retired instruction.
  import "DPI-C" function int qv_dpi_check(input chandle h, input int check,
      input longint order, input int pc, input int insn, input int pc_next,
      input int sreg, input int sp, input int sleep, input int undefined,
      input int reg_count, input bit [2:0][4:0] reg_num,
      input bit [2:0][7:0] reg_val, input bit [2:0] reg_quiet,
      input int st_count, input bit [1:0][10:0] st_addr,
      input bit [1:0][7:0] st_val);
  import "DPI-C" function string  qv_dpi_report(input chandle h);
  import "DPI-C" function string  qv_dpi_diff_name(input int diff);

  // The end-of-run state compare and a reset in mid-run; the design's side
  // is its exported qv_state_read (see qv_dpi.h).
  localparam int QV_STATE_REG     = 0;
  localparam int QV_STATE_SREG    = 1;
  localparam int QV_STATE_SP      = 2;
  localparam int QV_STATE_PC      = 3;
  localparam int QV_STATE_RAM     = 4;
  localparam int QV_STATE_IO      = 5;
  localparam int QV_STATE_PROGRAM = 6;
  import "DPI-C" function void        qv_dpi_set_state_scope(input chandle h, input string scope);
  import "DPI-C" context function int qv_dpi_compare_state(input chandle h, input int max_listed);
  import "DPI-C" function string      qv_dpi_state_summary(input chandle h);
  import "DPI-C" context function int qv_dpi_reset(input chandle h, input int from_core);

  import "DPI-C" function string  qv_dpi_disassemble(input chandle h, input int word, input int pc);
  import "DPI-C" function string  qv_dpi_format_record(input chandle h);
  import "DPI-C" function longint qv_dpi_warnings(input chandle h);

endpackage
