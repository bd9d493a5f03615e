#!/bin/bash
# The options_documented test: every option an executable's --help names
# is in its man page and offered by its completion, so that neither falls
# behind the program.
#   check-options.sh BIN_DIR MAN_DIR COMPLETIONS_DIR NAME...
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 man=$2 completions=$3
shift 3
. "$here/completion-harness.bash"
failed=0
for name in "$@"; do
    # shellcheck disable=SC1090
    . "$completions/$name" || { echo "cannot source $completions/$name"; failed=1; continue; }
    help=$("$bin/$name" --help 2>&1) || { echo "$name --help failed"; failed=1; continue; }
    options=$(grep -oE -- '(^|[][ ,|(])--?[a-zA-Z][a-zA-Z0-9-]*' <<<"$help" | sed 's/^[][ ,|(]//' | sort -u)
    offered=" $(complete_line "$name -") "
    [[ -n $options ]] || echo "$name: no options in --help"
    for option in $options; do
        # roff writes each '-' as '\-'.
        grep -qF -- "${option//-/\\-}" "$man/$name.1" || { echo "$name: $option not in $name.1"; failed=1; }
        [[ $offered == *" $option "* ]] || { echo "$name: $option not completed"; failed=1; }
    done
    # Key names, where --help lists them, are offered after --keys.
    keys=$(sed -n 's/^Key names: //p' <<<"$help")
    if [[ -n $keys ]]; then
        offered_keys=$(complete_line "$name --keys ")
        [[ $offered_keys == "$(tr ' ' '\n' <<<"$keys" | LC_ALL=C sort -u | paste -sd' ' -)" ]] ||
            { echo "$name: the key names after --keys are not those of --help"; failed=1; }
    fi
done
exit $failed
