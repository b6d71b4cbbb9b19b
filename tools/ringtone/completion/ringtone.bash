# Bash completion for ringtone, Ringsmith Studio's command-line tool: its commands, each
# command's options, profile names after --profile, device numbers and names after --device, and
# files where a command takes one (ringtones to read, .wav or .mid to write, .sf2 SoundFonts).

# shellcheck disable=SC2207 # COMPREPLY=($(compgen ...)) is how completions are made
_ringtone_commands="info convert events priority crop insert-time delete-time maximize-volume
  devices profiles play render register unregister"

_ringtone_options() {
  local common="--help --verbose --quiet"
  case $1 in
    info) echo "--json --profile $common" ;;
    convert) echo "-o --format --plain $common" ;;
    events) echo "--csv --json $common" ;;
    priority) echo "--set --clear -o $common" ;;
    crop | delete-time) echo "--start --length -o $common" ;;
    insert-time) echo "--at --length -o $common" ;;
    maximize-volume) echo "--reset-volume --velocities -o $common" ;;
    devices | profiles) echo "--json $common" ;;
    play) echo "--device --profile --from --loop --limit-polyphony $common" ;;
    render) echo "-o --profile --limit-polyphony --soundfont --max-length $common" ;;
    *) echo "$common" ;;
  esac
}

_ringtone() {
  local cur prev command i
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  command=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *)
        command=${COMP_WORDS[i]}
        break
        ;;
    esac
  done

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$_ringtone_commands --help --version --verbose --quiet" -- "$cur"))
    return
  fi

  case $prev in
    --profile)
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "$(ringtone profiles 2>/dev/null | tail -n +2 |
        sed -E 's/ {2,}.*//')" -- "$cur"))
      COMPREPLY+=($(compgen -f -X '!*.[iI][nN][iI]' -- "$cur"))
      compopt -o filenames 2>/dev/null
      return
      ;;
    --device)
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "$(ringtone devices 2>/dev/null |
        sed -E 's/^([0-9]+)  (.*) \([a-z]+\).*$/\1\n\2/')" -- "$cur"))
      return
      ;;
    --soundfont)
      COMPREPLY=($(compgen -f -X '!*.[sS][fF][23]' -- "$cur"))
      compopt -o filenames 2>/dev/null
      return
      ;;
    --format)
      COMPREPLY=($(compgen -W "0 1" -- "$cur"))
      return
      ;;
    -o)
      COMPREPLY=($(compgen -f -- "$cur"))
      compopt -o filenames 2>/dev/null
      return
      ;;
    --set | --start | --length | --at | --from | --loop | --limit-polyphony | --max-length)
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_ringtone_options "$command")" -- "$cur"))
    return
  fi
  case $command in
    devices | profiles | register | unregister) return ;;
  esac
  COMPREPLY=($(compgen -f -X '!*.@([mM][iI][dD]|[mM][iI][dD][iI]|[oO][tT][tT]|[oO][tT][aA])' -- "$cur"))
  COMPREPLY+=($(compgen -d -- "$cur"))
  compopt -o filenames 2>/dev/null
}

complete -F _ringtone ringtone
