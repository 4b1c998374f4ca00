# Sourced by the benchmark scripts: what processes cost, read from /proc.

# CPU time of all the threads of processes, in nanoseconds (their schedstat).
cpu_ns() {
    local pid total=0 t
    for pid in "$@"; do
        for t in /proc/"$pid"/task/*/schedstat; do
            total=$((total + $(cut -d' ' -f1 "$t" 2>/dev/null || echo 0)))
        done
    done
    echo "$total"
}
