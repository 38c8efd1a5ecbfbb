// Arithmetic and compare handlers of the CLI (bodies in arith_ops.h).
#include "decoder/arith_ops.h"
#include "decoder/handlers.h"
#include "machine/cli_context.h"

QV_CLI_HANDLER(ADD) QV_CLI_HANDLER(ADC) QV_CLI_HANDLER(SUB) QV_CLI_HANDLER(SUBI) QV_CLI_HANDLER(SBC)
QV_CLI_HANDLER(SBCI) QV_CLI_HANDLER(CP) QV_CLI_HANDLER(CPC) QV_CLI_HANDLER(CPI) QV_CLI_HANDLER(NEG)
QV_CLI_HANDLER(COM) QV_CLI_HANDLER(INC) QV_CLI_HANDLER(DEC)
