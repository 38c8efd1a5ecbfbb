// Jump, call and return handlers of the CLI (bodies in control_ops.h).
#include "decoder/control_ops.h"
#include "decoder/handlers.h"
#include "machine/cli_context.h"

QV_CLI_HANDLER(RJMP) QV_CLI_HANDLER(RCALL) QV_CLI_HANDLER(IJMP) QV_CLI_HANDLER(ICALL) QV_CLI_HANDLER(RET)
QV_CLI_HANDLER(RETI) QV_CLI_HANDLER(NOP) QV_CLI_HANDLER(SLEEP) QV_CLI_HANDLER(WDR)
