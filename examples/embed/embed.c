/* embed IMAGE [STEPS]
 *
 * Steps a machine through the C API and prints, for every instruction,
 * its record: address, word and disassembly, then each event with the
 * stamp its trace line carries. At SLEEP it prints the CLI's final
 * report. With -t first it prints the CLI's exact trace instead
 * (quorvik -f IMAGE -l STEPS gives the same bytes). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quorvik/quorvik.h>

static const char* kind_name(unsigned kind) {
    switch (kind) {
    case QV_EV_REG: return "reg";
    case QV_EV_STORE: return "store";
    case QV_EV_IO_READ: return "io-read";
    case QV_EV_IO_WRITE: return "io-write";
    case QV_EV_LOAD: return "load";
    case QV_EV_PM_WRITE: return "pm-write";
    }
    return "?";
}

static void print_record(const qv_record* r) {
    char text[64];
    qv_disassemble(r->opcode, r->pc, text, sizeof text);
    printf("#%llu %04x  %04x  %-20s -> pc %04x sreg %02x sp %04x%s%s\n", (unsigned long long)r->index, r->pc,
           r->opcode, text, r->next_pc, r->sreg, r->sp, (r->flags & QV_REC_SKIP) ? " skip" : "",
           (r->flags & QV_REC_SLEEP) ? " sleep" : "");
    for (uint32_t i = 0; i < r->event_count; ++i) {
        const qv_event* e = &r->events[i];
        printf("    %-8s number %02x value %02x address %04x%s%s%s @ pc %04x sreg %02x sp %04x\n", kind_name(e->kind),
               e->number, e->value, (unsigned)e->address, (e->flags & QV_EVF_QUIET) ? " quiet" : "",
               (e->flags & QV_EVF_DROPPED) ? " dropped" : "", (e->flags & QV_EVF_INDIRECT) ? " indirect" : "",
               e->pc, e->sreg, e->sp);
    }
}

static void warning(void* user, const char* text) {
    (void)user;
    fputs(text, stderr);
}

int main(int argc, char** argv) {
    int trace = 0;
    if (argc > 1 && strcmp(argv[1], "-t") == 0) {
        trace = 1;
        --argc;
        ++argv;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: embed [-t] IMAGE [STEPS]\n");
        return 2;
    }
    const unsigned long long steps = argc > 2 ? strtoull(argv[2], NULL, 10) : 200;
    if (qv_api_version() != QV_API_VERSION) {
        fprintf(stderr, "embed: built for API %d, linked with %u\n", QV_API_VERSION, qv_api_version());
        return 2;
    }
    qv_machine* m = qv_create();
    if (!m) return 2;
    qv_set_warning_handler(m, warning, NULL);
    if (qv_load_image_file(m, argv[1]) != QV_OK) {
        fprintf(stderr, "embed: %s\n", qv_error(m));
        qv_destroy(m);
        return 1;
    }
    int status = 0;
    qv_record r;
    char text[QV_FORMAT_MAX];
    for (unsigned long long n = 0; n < steps; ++n) {
        if (qv_step(m, &r) != QV_OK) {
            fprintf(stderr, "\n%s\n\n", qv_error(m));
            status = 1;
            break;
        }
        if (trace) {
            qv_format_record(&r, 0, text, sizeof text);
            fputs(text, stdout);
        } else {
            print_record(&r);
        }
        if (r.flags & QV_REC_SLEEP) {
            char report[QV_REPORT_MAX];
            qv_format_report(m, qv_step_count(m), report, sizeof report);
            fputs(report, stdout);
            break;
        }
    }
    qv_destroy(m);
    return status;
}
