#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh) on a busy machine: busy
# loops keep about twice as many CPUs busy as the machine has, at the same
# priority as the tests, for the whole run. A test that bounds a time by a
# margin that load can break fails here. Run it after changing a timing.
#
# Exits with the suite's status; the busy loops are ended, by their process
# ids, however the run ends.
set -uo pipefail
cd "$(dirname "$0")/.."

loops=$(( 2 * $(nproc) ))
pids=()
stop_loops() {
    if [ ${#pids[@]} -gt 0 ]; then
        kill "${pids[@]}" 2>/dev/null
        wait "${pids[@]}" 2>/dev/null
        pids=()
    fi
}
trap stop_loops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for _ in $(seq 1 "$loops"); do
    bash -c 'while :; do :; done' &
    pids+=($!)
done
echo "test-under-load: $loops busy loops on $(nproc) CPUs (process ids ${pids[*]})"

status=0
bash scripts/test.sh || status=$?
stop_loops
echo "test-under-load: the suite ended with status $status"
exit $status
