# bash completion for calfilter: its commands, the options of each, the values of the options
# that take a fixed set, and file names elsewhere.
_calfilter() {
  local cur prev command i
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  command=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "convert import check diff export delete list filters store show help --help --version" -- "$cur"))
    return
  fi
  if [[ $command == store ]] && ((i + 1 < COMP_CWORD)); then
    command="store ${COMP_WORDS[i+1]}"
  fi
  local options formats="ics xcs xcal jcs tmp"
  case $command in
    convert) options="--tasks --events --from --to --format --input-format --zone --owner-mode --owner --url-map --warnings --quiet --force --no-clobber --help" ;;
    import) options="--tasks --db --format --input-format --zone --url-map --dry-run --warnings --quiet --on-existing --help" ;;
    check) options="--tasks --db --format --input-format --zone --url-map --quiet --on-existing --help" ;;
    diff) options="--input-format --quiet --help" ;;
    export) options="--tasks --db --format --zone --owner-mode --owner --url-map --warnings --quiet --force --no-clobber --help" ;;
    delete) options="--tasks --db --zone --uid --from --to --all --quiet --help" ;;
    list) options="--tasks --db --zone --from --to --search --format --quiet --help"; formats="table json csv ics" ;;
    filters) options="--help" ;;
    show) options="--warnings --lines --help" ;;
    store) COMPREPLY=($(compgen -W "check recover" -- "$cur")); return ;;
    "store check") options="--db --help" ;;
    "store recover") options="--db --force --help" ;;
    help) COMPREPLY=($(compgen -W "convert import check diff export delete list filters store show" -- "$cur")); return ;;
    *) return ;;
  esac
  case $prev in
    --format|-f|--input-format) COMPREPLY=($(compgen -W "$formats" -- "$cur")); return ;;
    --from|--to)
      if [[ $command == convert ]]; then COMPREPLY=($(compgen -W "$formats" -- "$cur")); else COMPREPLY=($(compgen -W "today tomorrow yesterday +7d" -- "$cur")); fi
      return ;;
    --owner-mode) COMPREPLY=($(compgen -W "always unless-owner never" -- "$cur")); return ;;
    --on-existing) COMPREPLY=($(compgen -W "replace skip keep-both" -- "$cur")); return ;;
    --zone|-z)
      COMPREPLY=($(compgen -W "UTC $(cd /usr/share/zoneinfo 2>/dev/null && compgen -G "[A-Z]*/*")" -- "$cur")); return ;;
    --db|-d) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --owner|--url-map|--uid|--search) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _calfilter calfilter
