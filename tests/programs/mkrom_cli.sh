#!/bin/sh
# quorvik-mkrom from the command line: exit status, messages, output file,
# and, when the toolchain is there, real avr-gcc output in both forms.
#   mkrom_cli.sh QUORVIK_MKROM [AVR_GCC]
mkrom=$1
avr_gcc=${2:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect RC STDERR_PATTERN COMMAND...: runs COMMAND with stdout to $tmp/out
# and stderr to $tmp/err, checks the status and that stderr matches
# (grep -E; an empty pattern means stderr must be empty).
expect() {
    want_rc=$1 pattern=$2
    shift 2
    "$@" >"$tmp/out" 2>"$tmp/err"
    rc=$?
    [ "$rc" -eq "$want_rc" ] || fail "$*: status $rc, expected $want_rc"
    if [ -z "$pattern" ]; then
        [ -s "$tmp/err" ] && fail "$*: unexpected stderr: $(cat "$tmp/err")"
    else
        grep -Eq -- "$pattern" "$tmp/err" || fail "$*: stderr lacks /$pattern/: $(cat "$tmp/err")"
    fi
}

expect 1 '^usage: quorvik-mkrom' "$mkrom"
expect 1 '^usage: quorvik-mkrom' "$mkrom" --lds-sts=maybe x.bin
expect 1 '^quorvik-mkrom: error: '"$tmp"'/none.elf: No such file' "$mkrom" "$tmp/none.elf"

# An ELF of the host's architecture: refused, and no image left behind.
expect 1 'not for AVR \(83\)$' "$mkrom" -o "$tmp/host.mem" "$mkrom"
[ -e "$tmp/host.mem" ] && fail "an image was written for a refused input"
[ -n "$(find "$tmp" -name '*partial*')" ] && fail "a partial image was left behind"

# 8192 words fit, 8193 do not.
head -c 16384 /dev/zero >"$tmp/full.bin"
expect 0 '' "$mkrom" -o "$tmp/full.mem" "$tmp/full.bin"
[ "$(wc -l <"$tmp/full.mem")" -eq 8192 ] || fail "full.mem does not have 8192 lines"
head -c 16385 /dev/zero >"$tmp/over.bin"
expect 1 'image needs 8193 words \(16385 bytes\); program memory holds 8192 words' \
    "$mkrom" "$tmp/over.bin"

# LDS/STS: one warning per image with the count and the first word, an
# error on request (and then no image), nothing when told to ignore them.
# Words: ldi r16, 1; lds r16 (0xa100); sts (0xa911); sleep.
printf '\001\340\000\241\021\251\210\225' >"$tmp/lds.bin"
expect 0 '^quorvik-mkrom: warning: .*lds.bin: 2 one-word LDS/STS instructions, the first at word 0x0001: ' \
    "$mkrom" "$tmp/lds.bin"
[ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "the LDS/STS warning is not a single line"
[ "$(tr '\n' ' ' <"$tmp/out")" = "e001 a100 a911 9588 " ] || fail "lds.bin converted to: $(cat "$tmp/out")"
expect 1 'error: .*2 one-word LDS/STS' "$mkrom" --lds-sts=error -o "$tmp/lds.mem" "$tmp/lds.bin"
[ -e "$tmp/lds.mem" ] && fail "an image was written despite --lds-sts=error"
expect 0 '' "$mkrom" --lds-sts=ignore "$tmp/lds.bin"

if [ -n "$avr_gcc" ]; then
    objcopy=$(dirname "$avr_gcc")/avr-objcopy
    cat >"$tmp/prog.S" <<'ASM'
        .section .text
        ldi r16, 1          ; e001
        sleep               ; 9588
        .section .rodata
        .byte 0x11, 0x22, 0x33
        .data
        .byte 0x44
ASM
    "$avr_gcc" -mmcu=attiny40 -nostartfiles -nostdlib -o "$tmp/prog.elf" "$tmp/prog.S" ||
        fail "avr-gcc could not build the fixture"
    "$objcopy" -O binary "$tmp/prog.elf" "$tmp/prog.bin" || fail "avr-objcopy failed"
    # .text at 0, .rodata right after it, the .data initialiser after that;
    # the linker script pads .data to an even size, so one more zero byte.
    printf 'e001\n9588\n2211\n4433\n0000\n' >"$tmp/want.mem"
    expect 0 '' "$mkrom" -o "$tmp/elf.mem" "$tmp/prog.elf"
    cmp -s "$tmp/elf.mem" "$tmp/want.mem" || fail "from the ELF: $(cat "$tmp/elf.mem")"
    expect 0 '' "$mkrom" -o "$tmp/bin.mem" "$tmp/prog.bin"
    cmp -s "$tmp/bin.mem" "$tmp/want.mem" || fail "from the raw binary: $(cat "$tmp/bin.mem")"
    "$avr_gcc" -mmcu=attiny40 -c -o "$tmp/prog.o" "$tmp/prog.S"
    expect 1 'not a linked program' "$mkrom" "$tmp/prog.o"
fi

[ "$failures" -eq 0 ] && echo "ok"
exit $((failures != 0))
