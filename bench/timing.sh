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
