#!/bin/sh
# Image paths that cannot be opened: each gives the usage text and status 1
# with nothing on standard output, and nothing else names the file. A
# directory counts as such a path, although the C library opens one for
# reading without complaint.
. "$(dirname "$0")/lib.sh"

image prog.mem 9588  # SLEEP, to show a path that does open
mkdir "$w/dir"
ln -s dir "$w/link_to_dir"

long=$(awk 'BEGIN { for (i = 0; i < 5000; i++) printf "a" }')  # beyond any path length
for path in dir link_to_dir "$w/dir" /tmp/ . missing.mem prog.mem/x prog.mem/ "$long" ""; do
    usage
    run "cannot open '$(printf '%.40s' "$path")'" 1 -f "$path"
done

# No -f: the default name, looked up in the working directory.
usage
run "no rom_data.mem" 1 -l 5
cp "$w/prog.mem" "$w/rom_data.mem"
out "SLEEP  : PC 0000 FLAGS 00 SP 0000"
report 1 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
run "rom_data.mem by default" 0
rm "$w/rom_data.mem"

# A file the user may not read. Root reads everything, so as root the case
# runs as an unprivileged user; first the same run with the file readable,
# to show that user can run the binary at all.
chmod 644 "$w/prog.mem"
chmod 755 "$w"
as_user=""
if [ "$(id -u)" -eq 0 ]; then
    if command -v setpriv >/dev/null; then
        as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
    else
        echo "skip unreadable image: running as root without setpriv"
        finish
        exit
    fi
fi
readable() {
    # shellcheck disable=SC2086  # as_user is a command and its options
    (cd "$w" && exec $as_user "$q" -f prog.mem) >"$w/got.out" 2>"$w/got.err"
}
out "SLEEP  : PC 0000 FLAGS 00 SP 0000"
report 1 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
readable
rc=$?
if [ -n "$as_user" ] && { [ $rc -eq 126 ] || [ $rc -eq 127 ]; }; then
    # The binary sits where that user may not go (under /root, say).
    echo "skip unreadable image: the unprivileged user cannot run $q"
    finish
    exit
fi
verdict "readable image, same user" 0 $rc
chmod 000 "$w/prog.mem"
usage
readable
verdict "unreadable image" 1 $?

finish
