# Bash completion for tsdlx and dlxdb: subcommands, options, LIBNAME option names, the members
# of the library directory given, and frequency names. Installed under both names in
# share/bash-completion/completions, where bash-completion finds it on first use of either.

_tsdlx_frequencies="ANNUAL YEAR YEARLY QTR QTRLY QUARTER QUARTERLY MON MONTH MONTHLY WEEK WEEKLY
WEEK.1 WEEK.2 WEEK.3 WEEK.4 WEEK.5 WEEK.6 WEEK.7 DAY DAILY WEEKDAY"
_tsdlx_libname_options="FREQ= FORCE= AGGMODE= OUTSELECT= START= END= KEEP= DROP= KEEPGROUP=
DROPGROUP= KEEPSOURCE= DROPSOURCE= KEEPGEOG1= DROPGEOG1= KEEPGEOG2= DROPGEOG2= KEEPSHORTSOURCE=
DROPSHORTSOURCE= KEEPLONGSOURCE= DROPLONGSOURCE= KEEPFREQ= DROPFREQ="

# The members of a library directory: every NAME.DAT with a NAME.idx beside it, upper-cased
# and cut to eight characters as the engine names them.
_tsdlx_members() {
  local dir=$1 file base
  [ -d "$dir" ] || return 0
  for file in "$dir"/*.[Dd][Aa][Tt]; do
    [ -f "$file" ] || continue
    base=${file%.*}
    [ -f "$base.idx" ] || [ -f "$base.IDX" ] || continue
    base=${base##*/}
    base=${base^^}
    printf '%s\n' "${base:0:8}"
  done
}

# The words of the command line up to the cursor, split at blanks only (bash itself also
# splits at "=", which would part a LIBNAME option from its value): sets words, cword, cur
# and prev in the caller.
_tsdlx_words() {
  local line=${COMP_LINE:0:COMP_POINT}
  read -ra words <<<"$line"
  [[ -z $line || $line == *[[:space:]] ]] && words+=("")
  cword=$((${#words[@]} - 1))
  cur=${words[cword]}
  prev=""
  [ "$cword" -gt 0 ] && prev=${words[cword - 1]}
  return 0
}

_tsdlx() {
  local cur prev words cword
  _tsdlx_words
  local commands="members contents print export series info"
  local options="--help --version --module --obs --format --output --intervalds --memory --quiet
--verbose --checked --keep --drop --freq --force --aggmode --start --end --outselect"

  case $prev in
    --freq) COMPREPLY=($(compgen -W "$_tsdlx_frequencies" -- "${cur^^}")); return ;;
    --force) COMPREPLY=($(compgen -W "FREQ" -- "${cur^^}")); return ;;
    --aggmode) COMPREPLY=($(compgen -W "STRICT RELAXED" -- "${cur^^}")); return ;;
    --outselect) COMPREPLY=($(compgen -W "ON OFF" -- "${cur^^}")); return ;;
    -f | --format) COMPREPLY=($(compgen -W "table csv json markdown" -- "$cur")); return ;;
    -n | --obs) COMPREPLY=($(compgen -W "all" -- "$cur")); return ;;
    --module) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    -o | --output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --memory | --intervalds | --keep | --drop | --start | --end) return ;;
  esac

  # A LIBNAME option's value: frequency names and the fixed choices.
  if [[ $cur == *=* ]]; then
    local name=${cur%%=*} value=${cur#*=} choices=""
    case ${name^^} in
      FREQ | TYPE | FREQUENCY | INT | INTERVAL | KEEPFREQ | DROPFREQ) choices=$_tsdlx_frequencies ;;
      FORCE) choices="FREQ" ;;
      AGGMODE) choices="STRICT RELAXED" ;;
      OUTSELECT) choices="ON OFF" ;;
    esac
    # bash replaces only the part after "=" when "=" breaks words (its default).
    if [[ $COMP_WORDBREAKS == *=* ]]; then
      COMPREPLY=($(compgen -W "$choices" -- "${value^^}"))
    else
      COMPREPLY=($(compgen -P "$name=" -W "$choices" -- "${value^^}"))
    fi
    return 0
  fi

  # The subcommand and the words after it that are not options.
  local command="" dir="" positional=0 i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --module | --obs | -n | --format | -f | --output | -o | --intervalds | --memory | --keep | --drop | \
        --freq | --force | --aggmode | --start | --end | --outselect) ((i++)) ;;
      -* | *=*) ;;
      *)
        if [ -z "$command" ]; then
          command=${words[i]}
        else
          ((positional++))
          [ $positional -eq 1 ] && dir=${words[i]}
        fi
        ;;
    esac
  done

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
  elif [ $positional -eq 0 ] && [ "$command" != info ]; then
    COMPREPLY=($(compgen -d -- "$cur"))
  elif [ "$command" = info ]; then
    COMPREPLY=($(compgen -f -- "$cur"))
  else
    # Members of the library (print takes one, contents one, export several), then the
    # LIBNAME option names.
    local members=""
    case $command in
      print | contents) [ $positional -eq 1 ] && members=$(_tsdlx_members "$dir") ;;
      export) members=$(_tsdlx_members "$dir") ;;
    esac
    COMPREPLY=($(compgen -W "$members $_tsdlx_libname_options" -- "$cur"))
    # A LIBNAME option name is completed with its "=" and nothing after it.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
  fi
  return 0
}

_dlxdb() {
  local cur prev words cword
  _tsdlx_words
  case $prev in
    --data | --meta | --csv) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --frequency) COMPREPLY=($(compgen -W "$_tsdlx_frequencies 10 30 40 50 51 52 53 54 55 56 57 60" -- "${cur^^}")); return ;;
    --modified | --from | --to | --series) return ;;
  esac
  if [ "$cword" -eq 1 ]; then
    COMPREPLY=($(compgen -W "build inspect --help" -- "$cur"))
    return
  fi
  local command=${words[1]}
  if [ "$cword" -eq 2 ]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return
  fi
  case $command in
    build) COMPREPLY=($(compgen -W "--modified --data --meta --frequency --from --to --series" -- "$cur")) ;;
    inspect) COMPREPLY=($(compgen -W "--series --csv --meta" -- "$cur")) ;;
  esac
  return 0
}

complete -F _tsdlx tsdlx
complete -F _dlxdb dlxdb
