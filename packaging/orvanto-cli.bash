# bash completion for orvanto-cli                          -*- shell-script -*-
#
# The subcommands, their options and the values of each option with a fixed set ("scan|time")
# are read from the program's own help, so that new ones complete without a change here;
# which files follow an option or a subcommand is known here.

_orvanto_cli_help()
{
    "$@" --help 2>/dev/null
}

# The values of option $1 when its help shows a fixed set ("--axis scan|time=scan", the
# default after '='), one a line.
_orvanto_cli_values()
{
    local option=$1
    shift
    _orvanto_cli_help "$@" | awk -v option="$option" '
        $1 ~ /^-/ {
            values = $2
            sub(/=.*/, "", values)
            if (values !~ /^[a-z0-9][a-z0-9-]*(\|[a-z0-9][a-z0-9-]*)+$/)
                next
            n = split($1, names, ",")
            for (i = 1; i <= n; i++)
                if (names[i] == option) {
                    gsub(/\|/, "\n", values)
                    print values
                    exit
                }
        }'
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

    if [[ $prev == -* ]]; then
        local values
        values=$(_orvanto_cli_values "$prev" "$program" ${command:+"$command"})
        if [[ -n $values ]]; then
            COMPREPLY=($(compgen -W "$values" -- "$cur"))
            return
        fi
    fi

    case $prev in
        -o | --output)
            # A matrix, or a folder for a batch; render's output is the picture.
            case $command in
                render) _filedir png ;;
                grid) _filedir json ;;
                stack) _filedir 'npy|h5|hdf5' ;;
                *) _filedir 'csv|npy|npz' ;;
            esac
            return
            ;;
        --grid)
            _filedir json
            return
            ;;
        --study)
            _filedir 'h5|hdf5'
            return
            ;;
        --png)
            _filedir png
            return
            ;;
        --mz | --scan | --time | --threads | --jobs | --ms-level | --isolation | --spectrum-cap | -h | --help | --version)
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
        render) _filedir 'csv|npy|npz|h5' ;;
        stack) _filedir 'npy|npz' ;;
        # A run of any kind, also gzip-compressed (run.mzML.gz, run.txt.gz).
        *) _filedir 'mzML|mzXML|mzml|mzxml|txt|gz' ;;
    esac
} &&
    complete -F _orvanto_cli orvanto-cli

# ex: filetype=sh
