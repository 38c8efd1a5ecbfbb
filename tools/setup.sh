#!/usr/bin/env bash
# Installs what building and testing quorvik needs, from Debian's packages,
# and only what is missing: a machine that has it all is left untouched.
set -euo pipefail
need=()
command -v cmake   >/dev/null || need+=(cmake)
command -v ninja   >/dev/null || need+=(ninja-build)
command -v g++     >/dev/null || need+=(g++)
command -v cc      >/dev/null || need+=(gcc)
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v avr-gcc >/dev/null || need+=(gcc-avr binutils-avr avr-libc)
command -v verilator >/dev/null || need+=(verilator)
[ -f /usr/lib/avr/include/avr/io.h ] || need+=(avr-libc)
# python3 for the campaign script, and the Python module, which is built
# for Debian's own python3 with its pybind11.
[ -x /usr/bin/python3 ] || need+=(python3)
/usr/bin/python3 -c "import pybind11" 2>/dev/null || need+=(python3-pybind11)
[ -n "$(ls /usr/include/python3*/Python.h 2>/dev/null)" ] || need+=(python3-dev)
[ -f /usr/include/re2/re2.h ] || need+=(libre2-dev)     # quorvik-tracecmp --prefix
[ -f /usr/include/gelf.h ] || need+=(libelf-dev)        # ELF symbols for quorvik-dis and --image
[ -f /usr/include/elfutils/libdw.h ] || need+=(libdw-dev)  # C lines of an ELF built with -g
[ -x /usr/bin/time ] || need+=(time)                    # peak memory in the comparator's 1 GiB-line test
# The campaign's cluster examples, each tested on this machine alone.
command -v slurmctld >/dev/null || need+=(slurmctld slurmd slurm-client munge)
command -v parallel >/dev/null || need+=(parallel)
/usr/bin/python3 -c "import distributed" 2>/dev/null || need+=(python3-distributed)
command -v ip >/dev/null || need+=(iproute2)            # loopback in the cluster tests' own network
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi
