#!/bin/sh
# Stands in for orvanto-cli (named by $ORVANTO_CLI) when help2man asks for its help: the
# program's own help and each subcommand's, shaped into one text that help2man turns into
# the synopsis, the options, a section per command and the exit status.
set -eu
cli=${ORVANTO_CLI:?}
if [ "${1-}" = --version ]; then
    exec "$cli" --version
fi

help=$("$cli" --help)
commands=$(printf '%s\n' "$help" | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
# CLI11 writes "-o,--output"; a space lets help2man mark up both spellings.
spaced='s/^\(  -[A-Za-z]\),--/\1, --/'

printf '%s\n' "$help" | sed -n '1p;/^Usage:/p'
for command in $commands; do
    "$cli" "$command" --help | sed -n 's/^Usage: /  or:  /p'
done
echo
printf '%s\n' "$help" | sed -n '/^Options:$/,/^$/p' | sed "$spaced"

echo '*Commands*'
for command in $commands; do
    "$cli" "$command" --help | sed -e '/^Exit status:/,$d' -e "$spaced" | awk '
        NR == 1 { description = $0; next }
        /^Usage: / { sub(/^Usage: /, ""); print $0 ":"; print "  " description; next }
        /^(Positionals|Options):$/ { next }
        { print }'
done

printf '%s\n' "$help" | sed -n '/^Exit status:/,$p' | sed '1s/^Exit status: */*Exit status*\n/'
