#!/bin/bash
# The completion test: sources every completion file in a plain bash and
# completes a few prefixes, in a scratch folder and beside a stand-in
# install (bin/ and share/plomtalvo/samples/) on the PATH.
#   check-completion.sh COMPLETIONS_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
completions=$1
. "$here/completion-harness.bash"
for file in "$completions"/*; do
    # shellcheck disable=SC1090
    . "$file" || { echo "cannot source $file"; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/cwd/sub" "$scratch/usr/bin" "$scratch/usr/share/plomtalvo/samples"
touch "$scratch/cwd/a.bnk" "$scratch/cwd/b.mid" "$scratch/cwd/sub/c.ims" "$scratch/cwd/sub/d.vgz"
touch "$scratch"/usr/share/plomtalvo/samples/{ode.ims,frere.ims,demo.bnk,demo.bnk.LICENSE,yetnorae.txt}
for exe in plom plom-render talvo talvo-render; do
    printf '#!/bin/sh\n' >"$scratch/usr/bin/$exe"
    chmod +x "$scratch/usr/bin/$exe"
done
cd "$scratch/cwd" || exit 1
PATH=$scratch/usr/bin:$PATH

# line | the candidates
cases=(
    "talvo-render --w|--wav"
    "talvo-render --s|--seconds"
    "talvo-render --chip |none opl2 opl3"
    "talvo-render --chip=op|opl2 opl3"
    "talvo-render --tail |"
    "talvo-render --vgm |a.bnk b.mid sub"
    "talvo-render o|ode.ims"
    "talvo -|-- --bank --exit-at-end --force --help --loop --quiet --shuffle --tail --version -b -q"
    "talvo-render --f|--flac --force --format"
    "talvo-render --format |flac wav"
    "talvo d|demo.bnk"
    "talvo |a.bnk demo.bnk frere.ims ode.ims sub"
    "talvo sub/|sub/c.ims"
    "plom y|yetnorae.txt"
    "plom-render --no|--no-vga"
    "plom-render --cwd |sub"
    "plom-render --keys Pg|PgDn PgUp"
    "plom-render --keys F1|F1 F10 F11 F12"
    "plom-render --keys Esc,Grey|Esc,GreyCtrlPgDn Esc,GreyCtrlPgUp Esc,GreyDown Esc,GreyEnd Esc,GreyHome Esc,GreyLeft Esc,GreyPgDn Esc,GreyPgUp Esc,GreyRight Esc,GreyUp"
    "bnktool |--help --version create import-wad list"
    "bnktool cr|create"
    "bnktool list |a.bnk b.mid sub"
    "midi2ims --mode p|percussive"
    "midi2ims -m |auto melodic percussive"
    "midi2ims -b |a.bnk sub"
    "midi2ims --dump sub/|sub/c.ims"
    "midi2ims --t|--ticks-per-beat --title --transpose"
    "fnt-build -|--cache --help --quick --sheet --version -h -o"
    "fnt-build -o |sub"
    "opl-render --l|--loops"
    "opl-render --rate=4|44100 48000"
    "opl-render --fade |"
    "opl-render |sub"
    "opl-render sub/|sub/d.vgz"
    "opl-render --gain 3 sub/d.vgz sub/|sub/c.ims sub/d.vgz"
    "opl-render --format |flac wav"
    "opl-render -o out sub/|sub/d.vgz"
)
failed=0
for c in "${cases[@]}"; do
    line=${c%%|*}
    expected=${c#*|}
    got=$(complete_line "$line")
    if [[ $got != "$expected" ]]; then
        echo "'$line': expected '$expected', got '$got'"
        failed=1
    fi
done
[[ $failed == 0 ]] && echo "${#cases[@]} completions as expected"
exit $failed
