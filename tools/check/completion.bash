# bash completion for zantbug-check                         -*- shell-script -*-
#
# Installed as share/bash-completion/completions/zantbug-check, where
# Debian's bash-completion loads it the first time the command is
# completed. The options are read from the tool's own --help, so the list
# cannot fall behind it; what follows COMMAND is completed as for COMMAND.

_zantbug_check()
{
    local cur prev words cword split
    _init_completion -s || return

    local i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        --) _command_offset $((i + 1)); return ;;
        --junit | --diff | --timeout | --resize | --expose) ((i++)) ;;
        -*) ;;
        *) _command_offset $i; return ;;
        esac
    done

    case $prev in
    --junit) _filedir xml; return ;;
    --diff) _filedir png; return ;;
    --timeout | --resize | --expose) return ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        return
    fi
    _command_offset $cword
} &&
    complete -F _zantbug_check zantbug-check

# ex: filetype=sh
