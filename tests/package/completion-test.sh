#!/usr/bin/env bash
# The bash completion of orvanto-cli, sourced into this shell after Debian's bash-completion,
# with orvanto-cli (the one given) on the PATH: each line typed, with the cursor at its end,
# must offer exactly the words listed; and each option whose help shows a fixed set of values
# must offer exactly those.
#
#   completion-test.sh COMPLETION-FILE ORVANTO-CLI
set -uo pipefail
completion=$1
cli=$2

source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1
PATH="$(cd "$(dirname "$cli")" && pwd):$PATH"
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
touch run.mzML run.mzxml run.mzXML.gz export.txt export.txt.gz matrix.csv picture.png notes.doc run.npy run.npz study.h5 grid.json
mkdir folder

# What is typed | what it offers, sorted
cases=(
    'orvanto-cli |dimension grid process render stack'
    'orvanto-cli pro|process'
    'orvanto-cli -|--help --version -h'
    'orvanto-cli dimension -|--help --json --quiet --threads -h -q'
    'orvanto-cli process --a|--agg --allow-empty --auto --axis'
    'orvanto-cli process -q --p|--per-isolation --per-peak --png --polarity'
    'orvanto-cli process --polarity |negative positive'
    'orvanto-cli process --polarity=n|negative'
    'orvanto-cli process --axis |mobility scan time'
    'orvanto-cli process --axis=t|time'
    'orvanto-cli process --mz |'
    'orvanto-cli process |export.txt export.txt.gz folder run.mzML run.mzXML.gz run.mzxml'
    'orvanto-cli dimension --json run.mzML |export.txt export.txt.gz folder run.mzML run.mzXML.gz run.mzxml'
    'orvanto-cli grid -o grid.json |export.txt export.txt.gz folder run.mzML run.mzXML.gz run.mzxml'
    'orvanto-cli process --agg |count max peak-mean scan-mean sum'
    'orvanto-cli process --outside d|drop'
    'orvanto-cli process --threads |'
    'orvanto-cli process --ms-level |'
    'orvanto-cli process -o |folder matrix.csv run.npy run.npz'
    'orvanto-cli process --png |folder picture.png'
    'orvanto-cli render |folder matrix.csv run.npy run.npz study.h5'
    'orvanto-cli render matrix.csv -o |folder picture.png'
    'orvanto-cli process --format |csv npy npz'
    'orvanto-cli process --grid |folder grid.json'
    'orvanto-cli grid -o |folder grid.json'
    'orvanto-cli stack |folder run.npy run.npz'
    'orvanto-cli stack -o |folder run.npy study.h5'
    'orvanto-cli process --study |folder study.h5'
    'orvanto-cli stack --compression |gzip none shuffle-gzip'
)

# Every option whose help shows a fixed set of values ("--axis scan|time") is offered
# exactly those values, in each subcommand.
written=${#cases[@]}
commands=$(orvanto-cli --help | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
for command in $commands; do
    while read -r names values; do
        for option in ${names//,/ }; do
            cases+=("orvanto-cli $command $option |$(tr '|' '\n' <<<"$values" | LC_ALL=C sort | xargs)")
        done
    done < <(orvanto-cli "$command" --help | grep -oE '^  -[-a-z,]+ [a-z0-9-]+(\|[a-z0-9-]+)+')
done
((${#cases[@]} > written)) || { echo "FAIL: no option with a fixed set found in the help"; exit 1; }

passed=0 failed=0
for case in "${cases[@]}"; do
    line=${case%%|*}
    expected=${case#*|}
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _orvanto_cli orvanto-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | xargs)
    if [[ $offered == "$expected" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: '$line' offers '$offered', expected '$expected'"
    fi
done
echo "completion: $passed passed, $failed failed"
((failed == 0))
