#!/bin/sh
# Renders every stream of the OPL reference set with opl-render and compares
# each with the reference output (compare.py, standard-library Python).
# Prints one line a stream and the count of identical ones; exits 1 when an
# OPL3-mode stream differs.
#
# usage: scripts/compare-opl-reference.sh OPL-RENDER REFERENCE-DIR [WORK-DIR]
#   REFERENCE-DIR holds README.md, compare.py, reference.tar.xz and streams/.
set -eu

render=$1
reference=$2
work=${3:-$(mktemp -d)}
mkdir -p "$work/ours"
if [ ! -d "$work/reference" ]; then
  tar -xJf "$reference/reference.tar.xz" -C "$work"
fi

identical=0
total=0
opl3_differs=0
for vgm in "$reference"/streams/*.vgm; do
  name=$(basename "$vgm" .vgm)
  "$render" "$vgm" "$work/ours/$name.wav" >/dev/null
  line=$(python3 "$reference/compare.py" "$work/reference/$name.wav" "$work/ours/$name.wav")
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
echo "identical: $identical of $total"
[ "$opl3_differs" -eq 0 ]
