# Bash completion for tarnwick-intro: its options, the hosts, --color's and
# --symbols' choices, and file names for the files it writes.

_tarnwick_intro() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    # The word as typed, '=' and all: bash splits "--color=al" at the '='.
    local line=${COMP_LINE:0:COMP_POINT}
    local word=${line##*[[:space:]]}

    if [[ $word == --color=* ]]; then
        local when=${word#--color=}
        COMPREPLY=($(compgen -W 'auto always never' -- "$when"))
        if [[ $COMP_WORDBREAKS != *=* ]]; then
            COMPREPLY=("${COMPREPLY[@]/#/--color=}")
        fi
        return
    fi
    case $prev in
        --host)
            COMPREPLY=($(compgen -W 'window terminal headless' -- "$cur"))
            return
            ;;
        --symbols)
            COMPREPLY=($(compgen -W 'half blocks sextant' -- "$cur"))
            return
            ;;
        --screenshot | --record)
            compopt -o filenames
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --scale | --fps | --frames | --heap)
            # A number of the user's choosing.
            COMPREPLY=()
            return
            ;;
    esac
    COMPREPLY=($(compgen -W '--host --scale --fullscreen --symbols --fps --frames --heap
        --screenshot --record --color --help --version' -- "$cur"))
}
complete -F _tarnwick_intro tarnwick-intro
