#!/bin/sh
# html_page.sh QUORVIK_GEN QUORVIK_COV OUT_DIR: the HTML report of 100
# generated programs, checked in headless Chromium (html_page.py); skipped,
# saying so, where Debian's chromium is not installed.
gen=$1 cov=$2 out=$3
chromium=$(command -v chromium || command -v chromium-browser)
if [ -z "$chromium" ]; then
  echo "chromium not found: the coverage page was not looked at in a browser (apt-get install chromium)"
  exit 77
fi
here=$(dirname "$0")
rm -rf "$out" && mkdir -p "$out/gen" || exit 1
"$gen" --seed 1 --count 100 -o "$out/gen/{seed}.mem" &&
  "$cov" run -o "$out/gen.cov" "$out"/gen/*.mem &&
  "$cov" report --format html -o "$out/coverage.html" "$out/gen.cov" || { echo "FAIL: no report"; exit 1; }
exec /usr/bin/python3 -B "$here/html_page.py" "$chromium" "$out/coverage.html" "$out"
