#!/bin/sh
# Takes docs/screenshot-<window>.png: each window on a virtual screen of
# exactly its client size (the side windows centre themselves over the main
# window), a generated GIF open and the sliders moved; the print report's
# page is rendered by the report itself.
# Usage: tests/desktop/screenshot.sh BUILD_DIR [OUTPUT_FOLDER] [WINDOW...]
set -eu
build=$1
outdir=${2:-$(dirname "$0")/../../docs}
shift $(( $# >= 2 ? 2 : 1 ))
windows=${*:-main icon information zoom about batch print help-index help-lots help-exporter-sous}
driver="$build/tests/desktop/desktop_screenshot_driver"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The picture is made here, from ImageMagick's seeded plasma generator.
convert -size 320x240 -seed 1966 plasma:orange-navy -blur 0x1 -colors 200 "$work/paysage.gif"
mkdir -p "$outdir"
for window in $windows; do
  case $window in
    main) size=770x568 ;;
    icon) size=684x452 ;;
    information) size=313x452 ;;
    zoom) size=1024x768 ;;
    about) size=401x236 ;;
    dialog) size=1000x640 ;;
    compare) size=770x568 ;;
    batch) size=760x560 ;;
    help-*)
      # The help viewer on one page: its topic number in the viewer's index.
      case $window in
        help-index) topic=0 ;;
        help-lots) topic=16 ;;
        help-exporter-sous) topic=13 ;;
        *) echo "unknown help page: $window" >&2; exit 1 ;;
      esac
      xvfb-run -a -s "-screen 0 900x660x24" sh -c "
        '$driver' '$work/paysage.gif' 6000 help $topic &
        sleep 4
        import -window root '$work/shot.png'
        wait"
      convert "$work/shot.png" -strip "$outdir/screenshot-$window.png"
      echo "wrote $outdir/screenshot-$window.png"
      continue ;;
    print)
      xvfb-run -a -s "-screen 0 770x568x24" "$driver" "$work/paysage.gif" 3000 print "$work/page.png"
      convert "$work/page.png" -bordercolor '#909090' -border 1 -strip "$outdir/screenshot-print.png"
      echo "wrote $outdir/screenshot-print.png"
      continue ;;
    *) echo "unknown window: $window" >&2; exit 1 ;;
  esac
  xvfb-run -a -s "-screen 0 ${size}x24" sh -c "
    '$driver' '$work/paysage.gif' 6000 $window &
    sleep 4
    import -window root '$work/shot.png'
    wait"
  convert "$work/shot.png" -strip "$outdir/screenshot-$window.png"
  echo "wrote $outdir/screenshot-$window.png"
done
