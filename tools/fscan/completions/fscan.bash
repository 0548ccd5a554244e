# bash completion for fscan: options, the values of --format, --checksums,
# --hash, --type and --trace-level, the file systems of the drives for --keep-fs and --drop-fs,
# files for --match-*, --check, --audit and --trace, files and directories for paths. Needs bash alone
# (bash-completion loads it from share/bash-completion/completions).

_fscan_options='--top -d --max-depth --min-depth --one-file-system -x --exclude --exclude-top --keep-fs --drop-fs -f --filter -s
--case-sensitive --min-size --max-size --changed-within --changed-before -t --type --match-crc32
--match-q32 --match-md5 --match-sha1 --match-sha256 --unmatched --checksums -j --threads --cpu --budget
--trace --trace-level --progress --no-progress --format --hash --relative -0 --print0 --count -c --check
--audit --quiet -v --verbose --drives -h --help --version'

_fscan() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits --option=value at the '=' (COMP_WORDBREAKS): take the option before it.
    if [[ $cur == = && $prev == --* ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi
    COMPREPLY=()

    case $prev in
        --top | -x | --exclude | --exclude-top)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --match-crc32 | --match-q32 | --match-md5 | --match-sha1 | --match-sha256 | --trace | -c | --check | \
            --audit)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W 'text json csv md5sum sha1sum sha256sum bsd sfv hashdeep' -- "$cur")
            return ;;
        --checksums | --hash)
            # A comma-separated list: complete its last name.
            local done= names='crc32 q32 md5'
            [[ $prev == --hash ]] && names='crc32 q32 md5 sha1 sha256'
            [[ $cur == *,* ]] && done=${cur%,*},
            mapfile -t COMPREPLY < <(compgen -P "$done" -W "$names" -- "${cur##*,}")
            return ;;
        -t | --type)
            mapfile -t COMPREPLY < <(compgen -W 'f l p s c b' -- "$cur")
            return ;;
        --trace-level)
            mapfile -t COMPREPLY < <(compgen -W '0 1 2 3 4' -- "$cur")
            return ;;
        --keep-fs | --drop-fs)
            local systems
            systems=$("${COMP_WORDS[0]}" --drives 2>/dev/null | awk '{ print $3 }' | sort -u)
            mapfile -t COMPREPLY < <(compgen -W "$systems" -- "$cur")
            return ;;
        -f | --filter | -j | --threads | --cpu | --budget | -d | --max-depth | --min-depth | --min-size | --max-size | \
            --changed-within | --changed-before)
            return ;;
    esac

    local word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        [[ $word == -- ]] && break
    done
    if [[ $cur == -* && $word != -- ]]; then
        # shellcheck disable=SC2086
        mapfile -t COMPREPLY < <(compgen -W "$_fscan_options" -- "$cur")
        return
    fi
    # A PATH names a directory or a file.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _fscan fscan
