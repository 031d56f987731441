#!/usr/bin/env bash
# The bash completion, loaded by bash as the package installs it, completes the commands, the
# options of each, folders after -C, files after --log, --wallets-file and report --csv, and the
# file of import-keys.
#   completion_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sova" "$work/solo"
touch "$work/sova.log" "$work/solo.txt"
cd "$work"

# The words bash offers for the command line $1 (the last word is the one completed).
offered() {
  bash --norc --noprofile -c '
    source "$1"
    read -ra COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    complete -p tarnwick >/dev/null
    _tarnwick
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$source_dir/packaging/completion/tarnwick.bash" "$1"
}

failures=0
while IFS='|' read -r line expected; do
  got=$(offered "$line")
  if [ "$got" != "$expected" ]; then
    echo "FAIL '$line': expected '$expected', got '$got'"
    failures=$((failures + 1))
  fi
done <<'EOF_CASES'
tarnwick |bridge check checkin create deposit import-keys mint pending replace report run-all 
tarnwick r|replace report run-all 
tarnwick i|import-keys 
tarnwick ch|check checkin 
tarnwick -|--color=always --color=auto --color=never --failed --help --jobs --log --shard --version --wallets --wallets-file -C -V -h 
tarnwick --wallets-file so|solo solo.txt sova sova.log 
tarnwick --wallets 1-3 ch|check checkin 
tarnwick --wallets -5 --shard 1/2 r|replace report run-all 
tarnwick --failed --wallets-file x.txt run-all 1 --|--dry-run --help --loop 
tarnwick --jobs 4 ru|run-all 
tarnwick --jobs | 
tarnwick --jobs 4 -C sova checkin --|--help --loop 
tarnwick --color=|--color=always --color=auto --color=never 
tarnwick --color=never ch|check checkin 
tarnwick --color = never ru|run-all 
tarnwick --color = |always auto never 
tarnwick --color = n|never 
tarnwick --color = never run-all 1 --|--dry-run --help --loop 
tarnwick -C so|solo sova 
tarnwick --log so|solo solo.txt sova sova.log 
tarnwick -C sova --log x.log ru|run-all 
tarnwick -C sova checkin --|--help --loop 
tarnwick report -|--csv --help --json 
tarnwick report --csv so|solo solo.txt sova sova.log 
tarnwick report --csv --|--csv --help --json 
tarnwick -C sova report --csv out.csv --|--csv --help --json 
tarnwick bridge 0.01 -|--dry-run --help 
tarnwick deposit 0.5 --d|--dry-run 
tarnwick import-keys so|solo solo.txt sova sova.log 
tarnwick -C sova --color = never import-keys s|solo solo.txt sova sova.log 
tarnwick import-keys -|--help 
tarnwick import-keys solo.txt |--help 
tarnwick checkin |--help --loop 
tarnwick check |--help 
tarnwick p|pending 
tarnwick pending |sepolia sova 
tarnwick pending se|sepolia 
tarnwick -C sova pending sova -|--help 
tarnwick replace 3 |sepolia sova 
tarnwick replace 3 s|sepolia sova 
tarnwick replace 3 sova 7 --|--dry-run --help 
EOF_CASES
((failures == 0))
