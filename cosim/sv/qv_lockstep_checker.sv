// Lockstep checker: bind it to a core's retire port and it steps quorvik
// once per retired instruction and compares what the core reports. At the
// first difference it prints one report (retired count, PC, the instruction
// disassembled, the field, both values, the model's whole record) and ends
// the simulation with $fatal, so the simulator exits with a failing status.
//
// Every field is sampled at the rising clock edge where ret_valid is high;
// a field the core does not drive is left out with its CHECK_ parameter.
// A core that reports no quiet pointer updates leaves CHECK_QUIET at 0
// (the model's are then skipped); one that reports them, flagged in
// ret_reg_quiet, sets it to 1 to have them compared as well.
//
// The model loads IMAGE, or the +image=PATH plusarg when IMAGE is empty;
// +core_id and +exbi (or the parameters) set the two run options. With
// HANDLE_NAME set, the model is one a C++ harness created, loaded and
// registered under that name (qv_dpi_register), and the checker only
// borrows it. The plusarg +qv_nocheck turns the checker off (for measuring
// the core alone).
module qv_lockstep_checker
  import qv_cosim_pkg::*;
#(
  parameter string IMAGE       = "",
  parameter string HANDLE_NAME = "",
  parameter bit CORE_ID        = 1'b0,
  parameter bit EXBI           = 1'b0,
  parameter bit CHECK_ORDER    = 1'b1,
  parameter bit CHECK_PC       = 1'b1,
  parameter bit CHECK_OPCODE   = 1'b1,
  parameter bit CHECK_PC_NEXT  = 1'b1,
  parameter bit CHECK_REGS     = 1'b1,
  parameter bit CHECK_QUIET    = 1'b0,
  parameter bit CHECK_STORES   = 1'b1,
  parameter bit CHECK_SREG     = 1'b1,
  parameter bit CHECK_SP       = 1'b1,
  parameter bit CHECK_SLEEP    = 1'b1,
  parameter bit CHECK_UNDEFINED = 1'b1,
  // End the simulation ($finish) once SLEEP or an undefined combination
  // has retired and matched; otherwise only raise `done`.
  parameter bit FINISH_AT_END  = 1'b1
) (
  input  logic              clk,
  input  logic              rst_n,
  input  logic              ret_valid,
  input  logic [63:0]       ret_order,
  input  logic [15:0]       ret_insn,
  input  logic [15:0]       ret_pc,
  input  logic [15:0]       ret_pc_next,
  input  logic [7:0]        ret_sreg,
  input  logic [15:0]       ret_sp,
  input  logic              ret_sleep,
  input  logic              ret_undefined,
  input  logic [1:0]        ret_reg_count,
  input  logic [2:0][4:0]   ret_reg_num,
  input  logic [2:0][7:0]   ret_reg_val,
  input  logic [2:0]        ret_reg_quiet,
  input  logic [1:0]        ret_st_count,
  input  logic [1:0][10:0]  ret_st_addr,
  input  logic [1:0][7:0]   ret_st_val,
  output logic              done,
  output longint unsigned   checked
);

  localparam int CHECK =
      (CHECK_ORDER ? QV_CHECK_ORDER : 0) | (CHECK_PC ? QV_CHECK_PC : 0) |
      (CHECK_OPCODE ? QV_CHECK_OPCODE : 0) | (CHECK_PC_NEXT ? QV_CHECK_PC_NEXT : 0) |
      (CHECK_REGS ? QV_CHECK_REGS : 0) | (CHECK_QUIET ? QV_CHECK_QUIET : 0) |
      (CHECK_STORES ? QV_CHECK_STORES : 0) | (CHECK_SREG ? QV_CHECK_SREG : 0) |
      (CHECK_SP ? QV_CHECK_SP : 0) | (CHECK_SLEEP ? QV_CHECK_SLEEP : 0) |
      (CHECK_UNDEFINED ? QV_CHECK_UNDEFINED : 0);

  chandle model;
  bit     enabled;
  bit     failed;
  string  ended_at;

  // The model's setup; the text of what went wrong, or "".
  function automatic string setup();
    string image;
    int    core_id, exbi;
    if (HANDLE_NAME != "") begin
      model = qv_dpi_attach(HANDLE_NAME);
      return model == null ? $sformatf("no model registered under \"%s\"", HANDLE_NAME) : "";
    end
    image = IMAGE;
    if (image == "" && !$value$plusargs("image=%s", image)) return "no image (set IMAGE or +image=PATH)";
    core_id = (CORE_ID || $test$plusargs("core_id")) ? 1 : 0;
    exbi = (EXBI || $test$plusargs("exbi")) ? 1 : 0;
    model = qv_dpi_create();
    if (model == null) return "cannot create the model";
    if (qv_dpi_set_options(model, core_id, exbi) != 0 || qv_dpi_load(model, image) != 0)
      return qv_dpi_error(model);
    return "";
  endfunction

  initial begin
    string why;
    done = 1'b0;
    checked = 0;
    ended_at = "";
    failed = 1'b0;
    model = null;
    enabled = !$test$plusargs("qv_nocheck");
    if (enabled) begin
      why = setup();
      if (why != "") begin
        failed = 1'b1;
        $fatal(1, "quorvik lockstep: %s", why);
      end
    end
  end

  always @(posedge clk) begin
    if (enabled && !failed && rst_n && ret_valid && !done) begin
      int diff;
      diff = qv_dpi_check(model, CHECK, ret_order, 32'(ret_pc), 32'(ret_insn),
                          32'(ret_pc_next), 32'(ret_sreg), 32'(ret_sp),
                          32'(ret_sleep), 32'(ret_undefined), 32'(ret_reg_count),
                          ret_reg_num, ret_reg_val, ret_reg_quiet,
                          32'(ret_st_count), ret_st_addr, ret_st_val);
      if (diff != QV_MATCH) begin
        $write("%s", qv_dpi_report(model));
        failed = 1'b1;
        $fatal(1, "quorvik lockstep: the RTL and the model differ (%0d instructions matched before)",
               checked);
      end else begin
        checked <= checked + 1;
        if (ret_sleep || ret_undefined) begin
          ended_at = ret_sleep ? "SLEEP" : "an undefined pointer combination";
          done <= 1'b1;
          $display("quorvik lockstep: PASS %0d instructions matched, ended at %s",
                   checked + 1, ended_at);
          if (FINISH_AT_END) $finish;
        end
      end
    end
  end

  // A run stopped early (+max_insns, a cycle limit, the testbench's own end)
  // passes only as far as it went, and one that retired nothing does not.
  final begin
    if (enabled && !failed && ended_at == "") begin
      if (checked == 0)
        $display("quorvik lockstep: FAIL no instruction retired");
      else
        $display("quorvik lockstep: PASS %0d instructions matched, the run stopped before SLEEP",
                 checked);
    end
    if (enabled && model != null) qv_dpi_destroy(model);
  end

endmodule
