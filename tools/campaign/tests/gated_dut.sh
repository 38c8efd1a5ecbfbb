#!/bin/sh
# gated_dut.sh GATE HOLD QUORVIK SEED IMAGE BOUND
#
# quorvik as the device, except that seed HOLD waits while the file GATE
# exists (and says so in GATE.reached): a shard held running long enough
# to be cancelled or killed in the middle.
gate=$1 hold=$2 q=$3 seed=$4 image=$5 bound=$6
if [ "$seed" -eq "$hold" ] && [ -e "$gate" ]; then
    touch "$gate.reached"
    while [ -e "$gate" ]; do sleep 0.2; done
fi
exec "$q" -l "$bound" -f "$image"
