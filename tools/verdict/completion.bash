# bash completion for zantbug-verdict                       -*- shell-script -*-
#
# Installed as share/bash-completion/completions/zantbug-verdict, where
# Debian's bash-completion loads it the first time the command is
# completed. The options are read from the tool's own --help; the
# screenshot is a PNG or JPEG file, or - for standard input.

_zantbug_verdict()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
    --diff) _filedir png; return ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        return
    fi
    _filedir '@(png|PNG|jpg|JPG|jpeg|JPEG)'
} &&
    complete -F _zantbug_verdict zantbug-verdict

# ex: filetype=sh
