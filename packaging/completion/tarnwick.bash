# bash completion for tarnwick: global options, commands and their options, folders after -C
# and files after --log.
_tarnwick() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="report bridge mint deposit checkin run-all create check"
  local i command=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -C | --log) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  case $prev in
    -C)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --log)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
  esac
  local words
  case $command in
    "") if [[ $cur == -* ]]; then words="-C --log -h --help -V --version"; else words=$commands; fi ;;
    report) words="--json --help" ;;
    checkin) words="--loop --help" ;;
    run-all) words="--loop --help" ;;
    *) words="--help" ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _tarnwick tarnwick
