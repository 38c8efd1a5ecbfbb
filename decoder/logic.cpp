// Logic, shift and move handlers of the CLI (bodies in logic_ops.h).
#include "decoder/handlers.h"
#include "decoder/logic_ops.h"
#include "machine/cli_context.h"

QV_CLI_HANDLER(AND) QV_CLI_HANDLER(ANDI) QV_CLI_HANDLER(OR) QV_CLI_HANDLER(ORI) QV_CLI_HANDLER(EOR)
QV_CLI_HANDLER(ASR) QV_CLI_HANDLER(LSR) QV_CLI_HANDLER(ROR) QV_CLI_HANDLER(SWAP) QV_CLI_HANDLER(MOV)
QV_CLI_HANDLER(LDI)
