#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every option that `lumivance-convert --help` and `lumivance --help` show is
# described in the program's manual page and offered by both the bash and the
# zsh completion, so the three cannot fall behind the programs.
#   tests/package/options-documented.sh CONVERT WINDOW SOURCE_DIR
set -euo pipefail
convert=${1:?usage : options-documented.sh CONVERT WINDOW SOURCE_DIR}
window=${2:?}
source_dir=${3:?}
packaging=$source_dir/packaging
missing=0

# The options of a --help text: the words at the start of its option lines
# ("  --recursive, -r   …"), before the help column.
options_of() {
  "$1" --help | grep -E '^ {2}-' | cut -c1-22 | grep -oE '(^|[ ,])-{1,2}[a-z0-9][a-z0-9-]*' | tr -d ' ,' | sort -u
}

# A manual page as plain words: no font changes, "\-" as "-".
man_words() { sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' "$1"; }

# Whether option stands as a word of its own in the text on standard input.
has_option() { grep -qE -- "(^|[^A-Za-z0-9-])$1(\$|[^A-Za-z0-9-])"; }

check() {  # program, man page, bash completion function, zsh completion function
  local program=$1 page=$2 bash_function=$3 zsh_function=$4 options option
  options=$(options_of "$program")
  [ -n "$options" ] || { echo "ÉCHEC : $program --help ne donne aucune option" >&2; exit 1; }
  # Each completion function's own text, from its first line to its closing brace.
  local bash_text zsh_text
  bash_text=$(sed -n "/^$bash_function() {/,/^}/p" "$packaging/completions/lumivance-convert.bash")
  zsh_text=$(sed -n "/^$zsh_function() {/,/^}/p" "$packaging/completions/_lumivance-convert")
  for option in $options; do
    man_words "$packaging/man/$page" | has_option "$option" \
      || { echo "ÉCHEC : $option manque dans la page de manuel $page" >&2; missing=1; }
    has_option "$option" <<< "$bash_text" \
      || { echo "ÉCHEC : $option manque dans la complétion bash ($bash_function)" >&2; missing=1; }
    has_option "$option" <<< "$zsh_text" \
      || { echo "ÉCHEC : $option manque dans la complétion zsh ($zsh_function)" >&2; missing=1; }
  done
  echo "$(basename "$program") : $(wc -w <<< "$options") options dans $page et les complétions"
}

check "$convert" lumivance-convert.1 _lumivance_convert _lumivance_convert
check "$window" lumivance.1 _lumivance _lumivance_window
exit "$missing"
