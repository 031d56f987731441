#!/usr/bin/env bash
# The zsh completion, found on fpath by compinit as the package installs it, completes the
# commands, the options of each, folders after -C, files after --log, --wallets-file and report
# --csv and the file of import-keys, offers one way of listing wallets at a time, and offers no
# number where a command takes none. An interactive zsh in
# a pseudo-terminal (zsh/zpty) is sent each line and a Tab; a compadd wrapper prints the words
# the completion offers before handing them to the real builtin.
#   zsh_completion_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$work/here  # the folder completed in, without the driver
mkdir -p "$here/sova" "$here/solo"
touch "$here/sova.log" "$here/solo.txt"

# For each command line after the first two arguments: "== line", then one "offered: word"
# line per word, sorted. The quotes in the markers keep zsh's echo of a typed line from
# matching what the line prints.
cat >"$work/drive.zsh" <<'EOF_ZSH'
zmodload zsh/zpty
completion_dir=$1
cd $2
shift 2
zpty -b shell zsh -f -i
zpty -w shell "PS1='' RPS1=''; fpath=(${(q)completion_dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a words; builtin compadd -O words "$@"; print -rl -- ${words/#/offered: } >/dev/tty
  builtin compadd "$@"
}'
zpty -w shell "print -r -- re''ady"
zpty -r shell out '*ready*'
for line in "$@"; do
  zpty -n -w shell "$line"$'\t'$'\C-u'
  zpty -w shell "print -r -- do''ne"
  out=
  zpty -r shell out '*done*'
  print -r -- "== $line"
  print -r -- "$out" | tr -d '\r' | grep -ao 'offered: [^[:cntrl:]]*' | LC_ALL=C sort -u || true
done
zpty -d shell
EOF_ZSH

lines=() expected=()
while IFS='|' read -r line words; do
  lines+=("$line")
  expected+=("$words")
done <<'EOF_CASES'
tarnwick |bridge check checkin create deposit import-keys mint pending replace report run-all
tarnwick r|replace report run-all
tarnwick i|import-keys
tarnwick ch|check checkin
tarnwick -|--color --failed --help --jobs --log --shard --version --wallets --wallets-file -C -V -h
tarnwick --wallets-file so|solo solo.txt sova sova.log
tarnwick --wallets 1-3 ch|check checkin
tarnwick --failed --shard 1/2 run-all 1 --|--dry-run --help --loop
tarnwick --failed --w|
tarnwick --jobs 4 ru|run-all
tarnwick --jobs 4 -C sova checkin --|--help --loop
tarnwick --color=|always auto never
tarnwick --color=n|never
tarnwick --color=never ch|check checkin
tarnwick --color=never run-all 1 --|--dry-run --help --loop
tarnwick run-all --loop --|--help
tarnwick -C so|solo sova
tarnwick --log so|solo solo.txt sova sova.log
tarnwick -C sova --log x.log ru|run-all
tarnwick -C sova checkin --|--help --loop
tarnwick report -|--csv --help --json
tarnwick report --csv so|solo solo.txt sova sova.log
tarnwick report --json --|--help
tarnwick bridge 0.01 -|--dry-run --help
tarnwick deposit 0.5 --d|--dry-run
tarnwick import-keys so|solo solo.txt sova sova.log
tarnwick -C sova --color=never import-keys s|solo solo.txt sova sova.log
tarnwick import-keys -|--help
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

output=$(timeout 30 zsh -f "$work/drive.zsh" "$source_dir/packaging/completion" "$here" "${lines[@]}")
failures=0
for i in "${!lines[@]}"; do
  got=$(printf '%s\n' "$output" | awk -v head="== ${lines[i]}" '
    $0 == head { on = 1; next }
    /^== / { on = 0 }
    on { sub(/^offered: /, ""); printf "%s%s", sep, $0; sep = " " }')
  if [ "$got" != "${expected[i]}" ]; then
    echo "FAIL '${lines[i]}': expected '${expected[i]}', got '$got'"
    failures=$((failures + 1))
  fi
done
((failures == 0))
