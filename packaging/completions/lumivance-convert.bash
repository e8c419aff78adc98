# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for lumivance-convert and lumivance.

_lumivance_convert() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --to) COMPREPLY=($(compgen -W "bmp jpg pcx png tga tif ico webp avif" -- "$cur")); return ;;
        --on-exists) COMPREPLY=($(compgen -W "skip rename overwrite" -- "$cur")); return ;;
        --frame) COMPREPLY=($(compgen -W "all 1 2 3" -- "$cur")); return ;;
        --output-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --files-from) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --brightness|--contrast|--saturation|--lightness|--darkness|--splitlight|--posterize|--solarize|\
        --color-noise|--mono-noise|--mosaic|--split-blur|--gaussian-blur|--anti-alias|--trace|--tile|\
        --quality|--speed|--jobs|--memory|--shard) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--brightness --contrast --saturation --grayscale --invert --lightness
            --darkness --splitlight --posterize --solarize --color-noise --mono-noise --emboss --mosaic
            --split-blur --gaussian-blur --anti-alias --trace --tile --frame --quality --lossless --speed
            --to --output-dir --on-exists --jobs --memory --recursive --files-from -0 --shard --json
            --dry-run --progress --info --help --version" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _lumivance_convert lumivance-convert

_lumivance() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--batch --help --version" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _lumivance lumivance
