#!/bin/sh
# gkpidnamespace.sh <test executable> [arguments...]
#
# Runs a test that ends processes in a PID namespace of its own, with a
# fresh /proc: the test is process 1 there and sees, and can signal, only
# what it started, so that a fault in the rule that picks the processes to
# end cannot reach the rest of the machine (the test runner's shell
# included). Root makes the namespace directly; an ordinary user makes it
# inside a user namespace of its own, mapped to the same user, where the
# kernel allows it. When the test leaves, whatever it left running in the
# namespace is ended with it.
#
# Where no namespace can be made the test runs as it is, with
# GK_PID_NAMESPACE unset; the cases that end processes then say so and skip.
if [ "$(id -u)" -eq 0 ]; then
    options="--pid --fork --kill-child --mount-proc"
else
    options="--user --map-current-user --pid --fork --kill-child --mount-proc"
fi
# shellcheck disable=SC2086 # the options are separate words
if unshare $options true 2>/dev/null; then
    GK_PID_NAMESPACE=1 exec unshare $options "$@"
fi
echo "gkpidnamespace.sh: no PID namespace can be made here (unshare $options);" \
     "the cases that end processes skip" >&2
unset GK_PID_NAMESPACE
exec "$@"
