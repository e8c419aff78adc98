# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for lumivance-convert and lumivance.

# Preset names, one a line: the names --list-presets shows at the start of
# its unindented lines ("Web (intégré) : …", "Mien : …").
_lumivance_presets() {
    lumivance-convert --list-presets 2>/dev/null | sed -n -e 's/^\([^ ].*\) (intégré) : .*$/\1/p' -e 't' \
        -e 's/^\([^ ].*\) : .*$/\1/p'
}

_lumivance_convert() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --to) COMPREPLY=($(compgen -W "bmp jpg pcx png tga tif ico webp avif heic jxl gif" -- "$cur")); return ;;
        --on-exists) COMPREPLY=($(compgen -W "skip rename overwrite" -- "$cur")); return ;;
        --frame) COMPREPLY=($(compgen -W "all 1 2 3" -- "$cur")); return ;;
        --filter) COMPREPLY=($(compgen -W "lanczos3 mitchell bilinear box nearest" -- "$cur")); return ;;
        --rotate) COMPREPLY=($(compgen -W "90 180 270" -- "$cur")); return ;;
        --dither) COMPREPLY=($(compgen -W "none fs" -- "$cur")); return ;;
        --output-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --files-from) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --preset)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(_lumivance_presets)" -- "$cur"))
            # Names with spaces go back to the line quoted.
            COMPREPLY=("${COMPREPLY[@]// /\\ }")
            return ;;
        --brightness|--contrast|--saturation|--lightness|--darkness|--splitlight|--posterize|--solarize|\
        --color-noise|--mono-noise|--mosaic|--split-blur|--gaussian-blur|--anti-alias|--trace|--tile|\
        --resize|--long-edge|--short-edge|--width|--height|--crop|--convolve|--max-bytes|--quality|--speed|--colors|\
        --jobs|--memory|--shard|--name|--save-preset) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--brightness --contrast --saturation --grayscale --invert --lightness
            --darkness --splitlight --posterize --solarize --color-noise --mono-noise --emboss --mosaic
            --split-blur --gaussian-blur --anti-alias --trace --tile
            --resize --long-edge --short-edge --width --height --shrink-only --filter --linear --rotate
            --flip --flop --crop --sharpen --convolve
            --max-bytes --skip-larger --frame --quality --lossless --speed --dither --colors --interlace
            --strip --strip-gps --keep-dates --no-auto-orient --keep-profile
            --to --output-dir --on-exists --jobs --memory --recursive -r --files-from -0 --null --shard
            --json --dry-run --progress --name
            --preset --save-preset --list-presets
            --info --help -h --version" -- "$cur"))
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
