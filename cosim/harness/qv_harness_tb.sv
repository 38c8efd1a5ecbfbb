// The RTL half of the C++ harness variant: qv_core and the checker, with
// the clock and reset driven from C++ (harness_main.cpp). The checker
// borrows the model the harness created and registered under
// "qv_harness.model" instead of making its own.
module qv_harness_tb (
  input  logic            clk,
  input  logic            rst_n,
  output logic            done,      // the checker matched the run to its end
  output longint unsigned checked,
  output longint unsigned retired,   // counted here too: +qv_nocheck leaves the checker idle
  output logic            ended      // SLEEP or an undefined combination retired
);
  `include "qv_retire_signals.svh"

  qv_core u_core (.*);

  always_ff @(posedge clk)
    if (!rst_n) begin
      retired <= 0;
      ended <= 1'b0;
    end else if (ret_valid) begin
      retired <= retired + 1;
      if (ret_sleep || ret_undefined) ended <= 1'b1;
    end

  // The harness ends the run itself, so that it can look at its model
  // afterwards: the checker only raises `done`.
  qv_lockstep_checker #(.HANDLE_NAME("qv_harness.model"), .CHECK_QUIET(1'b1), .FINISH_AT_END(1'b0))
    u_checker (.*);
endmodule
