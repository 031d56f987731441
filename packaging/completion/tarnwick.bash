# bash completion for tarnwick: global options, commands and their options, folders after -C,
# files after --log, --wallets-file and report --csv, the accounts file of import-keys, and the
# networks of pending and replace; no word after --jobs, which takes a number.
_tarnwick() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="report bridge mint deposit checkin run-all create check import-keys pending replace"
  local i command="" arguments=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -C | --log | --jobs | --wallets | --wallets-file | --shard) ((i++)) ;;
      # bash splits --color=never at the '=' into three words.
      --color) [[ ${COMP_WORDS[i + 1]:-} == "=" ]] && ((i += 2)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  # The command's own arguments before the word completed (its options aside).
  for ((i++; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -* ]] || ((arguments++))
  done
  if [[ $prev == "=" && ${COMP_WORDS[COMP_CWORD - 2]:-} == --color ]] ||
    [[ $cur == "=" && $prev == --color ]]; then
    [[ $cur == "=" ]] && cur=""
    mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur")
    return
  fi
  case $prev in
    -C)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --log | --wallets-file)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    # Positions, K/N and a number of jobs: nothing to offer.
    --wallets | --shard | --jobs)
      COMPREPLY=()
      return ;;
    --csv)
      # The spreadsheet's file is optional: an option may follow instead.
      if [[ $command == report && $cur != -* ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
      fi ;;
  esac
  local words
  case $command in
    "")
      if [[ $cur == -* ]]; then
        words="-C --log --jobs --color=auto --color=always --color=never --wallets --wallets-file --failed --shard"
        words+=" -h --help -V --version"
      else
        words=$commands
      fi ;;
    report) words="--json --csv --help" ;;
    bridge | mint | deposit) words="--dry-run --help" ;;
    checkin) words="--loop --help" ;;
    run-all) words="--loop --dry-run --help" ;;
    import-keys)
      if [[ $cur != -* ]] && ((arguments == 0)); then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
      fi
      words="--help" ;;
    pending)
      words="--help"
      [[ $cur != -* ]] && ((arguments == 0)) && words="sepolia sova" ;;
    replace)
      # POSITION CHAIN NONCE: only the network is a word to offer.
      words="--dry-run --help"
      [[ $cur != -* ]] && ((arguments == 1)) && words="sepolia sova" ;;
    *) words="--help" ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _tarnwick tarnwick
