#!/bin/sh
# embed_check.sh BUILD_DIR SOURCE_DIR QUORVIK
#
# Installs the build into a fresh prefix, builds examples/embed against it
# twice (through find_package(quorvik) and through pkg-config with the
# static library), and checks that each prints the CLI's exact trace of
# an example and a record listing that names what the instructions did.
# QV_EMBED_CFLAGS (for sanitizer builds) is added to both compilations.
set -eu
cflags=${QV_EMBED_CFLAGS:-}
build=$1 src=$2 q=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT HUP INT TERM
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/quorvik/quorvik.h lib/libquorvik.a lib/pkgconfig/quorvik.pc lib/cmake/quorvik/quorvikConfig.cmake; do
    [ -f "$prefix/$f" ] || [ -f "$prefix/$(echo "$f" | sed 's,^lib/,lib/*/,')" ] || { echo "embed_check: $f not installed" >&2; exit 1; }
done

cmake -S "$src/examples/embed" -B "$work/cm" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" >/dev/null
cmake --build "$work/cm" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name quorvik.pc)")
cc $cflags -o "$work/embed-pc" "$src/examples/embed/embed.c" \
    $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags quorvik) \
    "$(dirname "$pcdir")/libquorvik.a" $(PKG_CONFIG_PATH=$pcdir pkg-config --libs-only-l --static quorvik | sed 's/-lquorvik//')

image=$src/examples/squares/squares.mem
"$q" -f "$image" -l 1000 >"$work/cli.out"
for exe in "$work/cm/embed" "$work/embed-pc"; do
    # The shared library comes from the prefix, not from the build tree.
    LD_LIBRARY_PATH=$(dirname "$pcdir") "$exe" -t "$image" 1000 >"$work/lib.out"
    cmp "$work/cli.out" "$work/lib.out" || { echo "embed_check: $exe -t differs from the CLI" >&2; exit 1; }
done
"$work/cm/embed" "$image" 3 >"$work/records.out"
# ldi r16, 0x00 at word 0 writes r16 and prints one line (squares.s).
grep -q '^#0 0000  ' "$work/records.out" && grep -q '^    reg ' "$work/records.out" || {
    echo "embed_check: record listing lacks the first instruction or its register event" >&2
    cat "$work/records.out" >&2
    exit 1
}
ldd "$work/cm/embed" | grep -q "$prefix" || { echo "embed_check: embed does not use the installed shared library" >&2; exit 1; }
echo "embed_check: installed package, find_package and pkg-config builds agree with the CLI"
