#!/bin/sh
# gkrunfunctions.sh <QtTest executable> "<functions left out>" <command>...
#
# Runs <command> (the executable, or a wrapper followed by it) with every test
# function of the executable but the ones left out, which run as CTest tests
# of their own beside it (gk_add_test's PARALLEL): a function added to the
# executable later runs here without anyone having to list it.
executable=$1
left_out=" $2 "
shift 2

functions=$("$executable" -functions) || exit 1
count=0
for function in $functions; do
    function=${function%"()"}
    case "$left_out" in
        *" $function "*) continue ;;
    esac
    set -- "$@" "$function"
    count=$((count + 1))
done
# With no function named, QtTest would run them all.
if [ "$count" -eq 0 ]; then
    echo "gkrunfunctions.sh: every function of $executable runs as a test of its own" >&2
    exit 0
fi
exec "$@"
