# Timing helpers of the bench scripts (sourced by them).

now() { date +%s.%N; }
# elapsed START END: seconds between two readings of now
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# seconds COMMAND...: wall-clock seconds of one run, its output and failure ignored
seconds() {
    local start
    start=$(now)
    "$@" >/dev/null 2>&1 || true
    elapsed "$start" "$(now)"
}
# best A B: the shorter of two times; A may be empty
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
# run_peak_kb COMMAND...: the peak resident memory of a whole run in kB: the
# program and every process it starts (its workers), each one's own peak
# (VmHWM) added up, read every 10 ms while the run lasts.
run_peak_kb() {
    "$@" >/dev/null 2>&1 &
    local pid=$! p hwm
    local -A peaks=()
    while kill -0 "$pid" 2>/dev/null; do
        for p in $pid $(ps -o pid= --ppid "$pid" 2>/dev/null); do
            hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$p/status" 2>/dev/null) || continue
            [ -n "$hwm" ] && ((hwm > ${peaks[$p]:-0})) && peaks[$p]=$hwm
        done
        sleep 0.01
    done
    wait "$pid" || true
    local sum=0
    for p in "${!peaks[@]}"; do ((sum += peaks[$p])); done
    echo "$sum"
}
