#!/bin/bash
# complete.sh BIN DATA_DIR FOLDER LINE: what Debian's bash-completion offers
# for LINE, typed in FOLDER, with the programs of BIN first on PATH and the
# completions of DATA_DIR/bash-completion/completions found as it finds an
# installed package's (XDG_DATA_DIRS). One candidate a line.
. /usr/share/bash-completion/bash_completion || exit 2
export PATH="$1:$PATH"
XDG_DATA_DIRS="$2"
cd "$3" || exit 2
line=$4
read -ra COMP_WORDS <<<"$line"
[[ $line == *" " ]] && COMP_WORDS+=("")
COMP_LINE=$line COMP_POINT=${#line} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
command=${COMP_WORDS[0]}
__load_completion "$command" || { echo "no completion was found for $command" >&2; exit 1; }
function=$(complete -p "$command" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
"$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
printf '%s\n' "${COMPREPLY[@]}"
