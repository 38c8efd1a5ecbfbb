// Bit, skip and branch handlers of the CLI (bodies in bit_branch_ops.h).
#include "decoder/bit_branch_ops.h"
#include "decoder/handlers.h"
#include "machine/cli_context.h"

QV_CLI_HANDLER(BSET) QV_CLI_HANDLER(BCLR) QV_CLI_HANDLER(BST) QV_CLI_HANDLER(BLD) QV_CLI_HANDLER(BRBS)
QV_CLI_HANDLER(BRBC) QV_CLI_HANDLER(SBRC) QV_CLI_HANDLER(SBRS) QV_CLI_HANDLER(SBIC) QV_CLI_HANDLER(SBIS)
QV_CLI_HANDLER(CBI) QV_CLI_HANDLER(SBI) QV_CLI_HANDLER(CPSE)
