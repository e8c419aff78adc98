#!/usr/bin/zsh -f
# SPDX-License-Identifier: GPL-3.0-or-later
# Types a command line into an interactive zsh with the installed completion
# loaded, presses Tab once and prints the line as completed.
#   zsh-complete.zsh 'lumivance-convert --to h'
setopt extendedglob
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1='> '; fpath=(/usr/share/zsh/vendor-completions \$fpath); autoload -Uz compinit; compinit -u -D"
sleep 1
zpty -w -n z "$1"$'\t'
sleep 2
all=""
while zpty -r -t z chunk; do all+=$chunk; done
zpty -d z
# The last echo of the line, without the terminal's control sequences.
all=${all//$'\r'/}
all=${all//$'\e'\[[0-9;?]#[a-zA-Z]/}
print -r -- "${1%% *}${all##*${1%% *}}"
