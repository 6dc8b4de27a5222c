#!/bin/bash
# What the Windows program costs under wine against the Linux window, side by
# side in one run: each on a virtual X display of its own, at 960x720
# (--scale 3), at the VGA's pace, for SECONDS after a short warm-up. The
# processor time of the program itself, of wineserver, and of each X server
# is read from /proc, as a share of one core.
#
#   bench/windows_cpu.sh NATIVE_PROGRAM WINDOWS_EXE [SECONDS]
set -euo pipefail

native=$(realpath "$1")
exe=$(realpath "$2")
seconds=${3:-20}
warmup=3
work=$(mktemp -d /tmp/windows-cpu.XXXXXX)
ticks=$(getconf CLK_TCK)
pids=()

cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb on a free display; prints the display's name and its pid.
start_display() {
    local fifo=$work/display-$1
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    local server=$!
    local number
    read -r number <"$fifo"
    echo ":$number $server"
}

# User and system time of a process so far, in clock ticks.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

read -r linux_display linux_server < <(start_display linux)
read -r wine_display wine_server < <(start_display wine)
pids+=("$linux_server" "$wine_server")

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
DISPLAY=$wine_display wineboot -i >/dev/null 2>&1

DISPLAY=$linux_display "$native" --host window --scale 3 >/dev/null 2>&1 &
linux_intro=$!
DISPLAY=$wine_display wine "$exe" --scale 3 >/dev/null 2>&1 &
pids+=("$linux_intro" $!)

sleep "$warmup"
# The Windows program is the process wine's loader became; the wineserver
# is the one of this prefix.
wine_intro=$(pgrep -n -f 'tarnwick-intro\.exe --scale 3')
wineserver_pid=$(for pid in $(pgrep -f wineserver); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then echo "$pid"; fi
done | tail -1)
if [ -z "$wine_intro" ] || [ -z "$wineserver_pid" ]; then
    echo "the Windows program or its wineserver did not start" >&2
    exit 1
fi

processes=("$linux_intro" "$linux_server" "$wine_intro" "$wineserver_pid" "$wine_server")
names=("Linux window: the program" "Linux window: its X server" "wine: tarnwick-intro.exe" "wine: wineserver"
       "wine: its X server")
before=()
for pid in "${processes[@]}"; do before+=("$(cpu_ticks "$pid")"); done
sleep "$seconds"
after=()
for pid in "${processes[@]}"; do after+=("$(cpu_ticks "$pid")"); done

printf '%-30s %8s\n' "over $seconds s at 960x720" "CPU"
for i in "${!processes[@]}"; do
    share=$(awk -v t=$((after[i] - before[i])) -v hz="$ticks" -v s="$seconds" 'BEGIN { printf "%.1f %%", 100 * t / hz / s }')
    printf '%-30s %8s\n' "${names[$i]}" "$share"
done
awk -v l=$((after[0] - before[0] + after[1] - before[1])) \
    -v w=$((after[2] - before[2] + after[3] - before[3] + after[4] - before[4])) \
    -v p=$((after[0] - before[0])) -v e=$((after[2] - before[2])) \
    'BEGIN { if (l > 0) printf "wine against Linux: program %.2fx, with wineserver and X servers %.2fx\n", (p > 0 ? e / p : 0), w / l }'
