# bash completion for orvanto-cli                          -*- shell-script -*-
#
# The subcommands and their options are read from the program's own help, so that new ones
# complete without a change here; what follows an option that takes a value is known here.

_orvanto_cli_help()
{
    "$@" --help 2>/dev/null
}

_orvanto_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local program=${words[0]} commands command='' i
    commands=$(_orvanto_cli_help "$program" |
        sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | tr '\n' ' ')
    for ((i = 1; i < cword; i++)); do
        if [[ " $commands " == *" ${words[i]} "* ]]; then
            command=${words[i]}
            break
        fi
    done

    case $prev in
        --axis)
            COMPREPLY=($(compgen -W 'scan time' -- "$cur"))
            return
            ;;
        -o | --output)
            # A matrix, or a folder for a batch; render's output is the picture.
            case $command in
                render) _filedir png ;;
                grid) _filedir json ;;
                stack) _filedir npy ;;
                *) _filedir 'csv|npy|npz' ;;
            esac
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'csv npy npz' -- "$cur"))
            return
            ;;
        --polarity)
            COMPREPLY=($(compgen -W 'positive negative' -- "$cur"))
            return
            ;;
        --grid)
            _filedir json
            return
            ;;
        --png)
            _filedir png
            return
            ;;
        --mz | --scan | --time | --threads | --jobs | --spectrum-cap | -h | --help | --version)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_orvanto_cli_help "$program" ${command:+"$command"} |
            sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' ' ')" -- "$cur"))
        return
    fi

    case $command in
        '') COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        render) _filedir csv ;;
        stack) _filedir npy ;;
        *) _filedir 'mzML|mzXML|mzml|mzxml|mzML.gz|mzXML.gz|mzml.gz|mzxml.gz|txt' ;;
    esac
} &&
    complete -F _orvanto_cli orvanto-cli

# ex: filetype=sh
