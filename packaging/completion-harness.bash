# Sourced by the completion checks: completes a command line as bash would
# and prints the candidates sorted, one line, blank-separated.
#   complete_line "talvo-render --chip "
# The line is split at blanks and at '=' as COMP_WORDBREAKS does; a line
# ending in a blank completes an empty word.
compopt() { :; } # only meaningful while readline runs a completion

complete_line() {
    local line=$1 registered func
    local -a words
    read -ra words <<<"${line//=/ = }"
    [[ $line == *' ' || $line == *= ]] && words+=('')
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    registered=$(complete -p "${words[0]}" 2>/dev/null) || { echo "no completion for ${words[0]}"; return 1; }
    func=${registered#*-F }
    func=${func%% *}
    COMPREPLY=()
    "$func" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u | paste -sd' ' -
}
