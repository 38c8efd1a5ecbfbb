// Load, store and stack handlers of the CLI (bodies in load_store_ops.h).
#include "decoder/handlers.h"
#include "decoder/load_store_ops.h"
#include "machine/cli_context.h"

// Names the CLI instance of every op_ template in load_store_ops.h; X alone has a plain pointer
// form, while Y and Z have displacement forms instead, where q = 0 addresses the byte at the bare
// pointer.
QV_CLI_HANDLER(IN) QV_CLI_HANDLER(OUT) QV_CLI_HANDLER(LDS) QV_CLI_HANDLER(STS)
QV_CLI_HANDLER(LD_X) QV_CLI_HANDLER(LD_X_postinc) QV_CLI_HANDLER(LD_X_predec)
QV_CLI_HANDLER(LD_Y_postinc) QV_CLI_HANDLER(LD_Y_predec)
QV_CLI_HANDLER(LD_Z_postinc) QV_CLI_HANDLER(LD_Z_predec)
QV_CLI_HANDLER(LDD_Y) QV_CLI_HANDLER(LDD_Z)
QV_CLI_HANDLER(ST_X) QV_CLI_HANDLER(ST_X_postinc) QV_CLI_HANDLER(ST_X_predec)
QV_CLI_HANDLER(ST_Y_postinc) QV_CLI_HANDLER(ST_Y_predec)
QV_CLI_HANDLER(ST_Z_postinc) QV_CLI_HANDLER(ST_Z_predec)
QV_CLI_HANDLER(STD_Y) QV_CLI_HANDLER(STD_Z)
QV_CLI_HANDLER(PUSH) QV_CLI_HANDLER(POP)
