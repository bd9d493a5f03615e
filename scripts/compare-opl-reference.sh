#!/bin/sh
# Renders every stream of the OPL reference sets with opl-render and compares
# each with the reference output (compare.py, standard-library Python).
# Both sets are checked: streams/ against reference.tar.xz and streams2/
# against reference2.tar.xz (a set whose files are missing is skipped with a
# note). Prints one line a stream and the count of identical ones a set;
# exits 1 when an OPL3-mode stream differs.
#
# usage: scripts/compare-opl-reference.sh OPL-RENDER REFERENCE-DIR [WORK-DIR]
#   REFERENCE-DIR holds README.md, compare.py, reference.tar.xz and streams/,
#   and reference2.tar.xz and streams2/. The references are unpacked into
#   WORK-DIR (a new temporary folder, removed afterwards, when not given).
set -eu

render=$1
reference=$2
if [ $# -ge 3 ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT INT TERM HUP
fi

opl3_differs=0
sets=0
for suffix in "" 2; do
  streams="$reference/streams$suffix"
  archive="$reference/reference$suffix.tar.xz"
  wavs="$work/reference$suffix"
  if [ ! -d "$streams" ] || [ ! -f "$archive" ]; then
    echo "set streams$suffix: not there, skipped"
    continue
  fi
  sets=$((sets + 1))
  if [ ! -d "$wavs" ]; then
    tar -xJf "$archive" -C "$work"
  fi
  mkdir -p "$work/ours$suffix"
  identical=0
  total=0
  for vgm in "$streams"/*.vgm; do
    name=$(basename "$vgm" .vgm)
    "$render" "$vgm" "$work/ours$suffix/$name.wav" >/dev/null
    line=$(python3 "$reference/compare.py" "$wavs/$name.wav" "$work/ours$suffix/$name.wav")
    echo "$line"
    total=$((total + 1))
    case $line in
      *"first difference: none"*) identical=$((identical + 1)) ;;
      *)
        # YM3812 streams play on our OPL2, with its own modulation delay and DAC.
        if [ "$(od -An -tx1 -j 80 -N 4 "$vgm" | tr -d ' 0')" = "" ]; then
          opl3_differs=$((opl3_differs + 1))
        fi ;;
    esac
  done
  echo "set streams$suffix identical: $identical of $total"
done
[ "$sets" -gt 0 ] && [ "$opl3_differs" -eq 0 ]
