# Small measuring helpers shared by the bench scripts (sourced, not run).

# The load average over 1, 5 and 15 minutes.
load() {
  cut -d' ' -f1-3 /proc/loadavg
}

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Clock ticks of CPU process $1 used so far (user and system, all threads).
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}
