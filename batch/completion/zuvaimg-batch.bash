# Bash completion of zuvaimg-batch: its options, the jobs --as and the formats --format take, folders
# for --output, and frames and folders as operands. Installed as
# share/bash-completion/completions/zuvaimg-batch; works without bash-completion's helpers.

_zuvaimg_batch() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--as=v" arrives as three words, "--as" "=" "v", where = breaks words.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()
    case $prev in
        --as)
            mapfile -t COMPREPLY < <(compgen -W 'vga vga-half library' -- "$cur")
            return
            ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W 'bmp png dng' -- "$cur")
            return
            ;;
        -o | --output)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --manifest)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        -j | --jobs | --white-balance)
            return  # a number
            ;;
    esac
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
        fi
    done
    if [[ $cur == -?* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-o --output --as --white-balance --half --format --png -f --force
            -n --skip-existing --stdout --manifest -j --jobs -q --quiet -h --help --version --' -- "$cur")
        return
    fi
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _zuvaimg_batch zuvaimg-batch
