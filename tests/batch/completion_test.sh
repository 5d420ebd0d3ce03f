#!/usr/bin/env bash
# Sources the bash completion of zuvaimg-batch and checks what it offers for
# options, --as values (also as --as=), --output folders and operands.
# Usage: completion_test.sh COMPLETION_FILE
set -euo pipefail
completion=${1:?usage: completion_test.sh COMPLETION_FILE}
# shellcheck source=/dev/null
source "$completion"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir -p dump 'day one' pictures
touch dump/a.raw frame.raw 'space frame.raw'

failures=0
# expect "WORDS ON THE LINE" "EXPECTED, one per line, sorted": the last word is completed.
expect() {
    local line=$1 want=$2
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _zuvaimg_batch zuvaimg-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
    if [[ $got != "$want" ]]; then
        printf 'completing "%s"\n  want: %s\n  got:  %s\n' "$line" "${want//$'\n'/ | }" "${got//$'\n'/ | }" >&2
        failures=$((failures + 1))
    fi
}

expect 'zuvaimg-batch --s' $'--skip-existing\n--stdout'
expect 'zuvaimg-batch --as ' $'library\nvga\nvga-half'
expect 'zuvaimg-batch --as v' $'vga\nvga-half'
expect 'zuvaimg-batch --as = l' 'library'
expect 'zuvaimg-batch --as =' $'library\nvga\nvga-half'
expect 'zuvaimg-batch --format ' $'bmp\ndng\npng'
expect 'zuvaimg-batch -o ' $'day one\ndump\npictures'
expect 'zuvaimg-batch --output d' $'day one\ndump'
expect 'zuvaimg-batch -j ' ''
expect 'zuvaimg-batch --png ' $'day one\ndump\nframe.raw\npictures\nspace frame.raw'
expect 'zuvaimg-batch dump/' 'dump/a.raw'
expect 'zuvaimg-batch sp' 'space frame.raw'
expect 'zuvaimg-batch -- --' ''
expect 'zuvaimg-batch --he' '--help'
[[ $(complete -p zuvaimg-batch) == *'-F _zuvaimg_batch'* ]] || { echo "not registered for zuvaimg-batch" >&2; failures=$((failures + 1)); }
exit $((failures > 0))
