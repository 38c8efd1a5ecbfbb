"""fold_nops on listings worked by hand: a run of three or more NOPs is its
first line and one line naming the rest; shorter runs and other words stay."""
import sys
from importlib.machinery import SourceFileLoader

campaign = SourceFileLoader("campaign", sys.argv[1]).load_module()
nops = lambda a, b: "".join(f"{i:04x}  0000  nop\n" for i in range(a, b + 1))
rest = "...".ljust(40)
cases = [
    ("run of 38 at the start", nops(0, 0x25) + "0026  e91d  ldi r17, 0x9d\n",
     "0000  0000  nop\n" + rest + "(0001-0025 are NOPs too)\n0026  e91d  ldi r17, 0x9d\n"),
    ("two stay", "0000  e91d  ldi r17, 0x9d\n" + nops(1, 2) + "0003  9588  sleep\n",
     "0000  e91d  ldi r17, 0x9d\n" + nops(1, 2) + "0003  9588  sleep\n"),
    ("three fold, at the end", "0000  9588  sleep\n" + nops(1, 3),
     "0000  9588  sleep\n0001  0000  nop\n" + rest + "(0002-0003 are NOPs too)\n"),
    ("a marked nop is no plain one", nops(0, 1) + "0002  0000  nop                 ; note\n" + nops(3, 5),
     nops(0, 1) + "0002  0000  nop                 ; note\n0003  0000  nop\n" + rest + "(0004-0005 are NOPs too)\n"),
]
failed = 0
for name, given, want in cases:
    got = campaign.fold_nops(given)
    if got != want:
        failed += 1
        print(f"FAIL {name}:\n{got}--- wanted ---\n{want}")
print("ok" if not failed else f"{failed} failed")
sys.exit(1 if failed else 0)
