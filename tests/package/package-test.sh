#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from BUILD_DIR, checks it (lintian, AppStream,
# desktop entries), installs it with apt-get, runs both programs and their
# manual pages from /usr, runs every file-manager action on awkward names,
# and removes it, leaving nothing behind. Needs root (or sudo).
#   tests/package/package-test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage : package-test.sh BUILD_DIR}" && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
work=$(mktemp -d)
cleanup() {
  if dpkg-query -W -f='${Status}' lumivance 2>/dev/null | grep -q "install ok installed"; then
    $sudo apt-get -o DPkg::Lock::Timeout=300 remove -y -qq lumivance >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "ÉCHEC : $*" >&2; exit 1; }
step() { echo "-- $*"; }

step "paquet"
cmake --build "$build" -j4 >/dev/null
rm -f "$build"/lumivance_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/lumivance_*_amd64.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "aucun lumivance_*_amd64.deb dans $build"
echo "   $(basename "$deb")"

step "lintian"
lintian --tag-display-limit 0 "$deb" 2>/dev/null | tee "$work/lintian.txt" | sed 's/^/   /'
if grep -q '^E:' "$work/lintian.txt"; then fail "lintian signale des erreurs"; fi

step "installation"
if dpkg-query -W -f='${Status}' lumivance 2>/dev/null | grep -q "install ok installed"; then
  $sudo apt-get -o DPkg::Lock::Timeout=300 remove -y -qq lumivance >/dev/null
fi
cp "$deb" "$work/"
(cd "$work" && $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq "./$(basename "$deb")" >/dev/null)
dpkg-query -L lumivance > "$work/files.txt"

step "dépendances"
# Every shared library the programs name, linked or opened at run time on
# first use (dpkg-shlibdeps sees only the linked ones), comes from a package
# the package depends on.
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*//; s/ //g')
libraries=$(grep -aohE 'lib[A-Za-z0-9_+-]+\.so\.[0-9]+(\.[0-9]+)*' /usr/bin/lumivance-convert /usr/bin/lumivance | sort -u)
[ -n "$libraries" ] || fail "aucune bibliothèque nommée dans les programmes"
for library in $libraries; do
  owner=$(dpkg -S "*/x86_64-linux-gnu/$library" 2>/dev/null | head -n 1 | cut -d: -f1)
  [ -n "$owner" ] || fail "$library : aucun paquet installé ne la fournit"
  grep -qx -- "$owner" <<< "$depends" || fail "$library vient de $owner, absent des dépendances du paquet"
done
echo "   $(wc -w <<< "$libraries") bibliothèques, toutes dans les dépendances"

step "fichiers de bureau"
appstreamcli validate --no-net /usr/share/metainfo/org.example.lumivance.metainfo.xml | sed 's/^/   /'
desktop-file-validate /usr/share/applications/lumivance.desktop
xmllint --noout /usr/share/lumivance/thunar/uca.xml /usr/share/mime/packages/lumivance.xml
for size in 16 22 24 32 48 64 128 256 512; do
  png=/usr/share/icons/hicolor/${size}x${size}/apps/lumivance.png
  /usr/bin/python3 -c "import sys; from PIL import Image; im = Image.open(sys.argv[1]); sys.exit(im.size != ($size, $size))" "$png" \
    || fail "$png n'est pas une icône $size × $size"
done
# Every extension the open dialog lists resolves to a type the desktop entry claims
# (rle is left out: the database's image/rle is another format than the RLE bitmaps read).
mimes=$(sed -n 's/^MimeType=//p' /usr/share/applications/lumivance.desktop)
for ext in ico bmp dib jpeg jpg pcx pcc png tga win vst vda icb tiff tif sgi scr rgba rgb bw psd pdd ppm pgm pbm gif webp avif; do
  types=$(grep -E ":\*\.$ext$" /usr/share/mime/globs2 | cut -d: -f2)
  found=""
  for t in $types; do case ";$mimes" in *";$t;"*) found=$t ;; esac; done
  [ -n "$found" ] || fail ".$ext : aucun type de la base MIME ($types) dans l'entrée de bureau"
done

step "programmes et pages de manuel depuis /usr/bin"
/usr/bin/lumivance-convert --help | grep -q -- "--brightness" || fail "lumivance-convert --help"
/usr/bin/lumivance --help | grep -q -- "--batch" || fail "lumivance --help"
for page in lumivance lumivance-convert lumivance-preset; do
  [ "$page" != lumivance-preset ] || [ -e /usr/bin/lumivance-preset ] || continue
  MANWIDTH=80 man -l -Tutf8 "/usr/share/man/man1/$page.1.gz" > "$work/$page.txt" 2> "$work/man-warnings.txt"
  [ ! -s "$work/man-warnings.txt" ] || fail "man -l $page : $(cat "$work/man-warnings.txt")"
done
MANPAGER=cat MANWIDTH=80 man lumivance-convert | grep -q "CODE DE SORTIE" || fail "man lumivance-convert"
/usr/bin/python3 -c "
from PIL import Image
im = Image.new('RGB', (40, 30), (120, 80, 40))
im.save('$work/l\'été \"à\" convertir.gif')"
/usr/bin/lumivance-convert --brightness 30 "$work/l'été \"à\" convertir.gif" "$work/sortie é.png"
/usr/bin/python3 -c "import sys; from PIL import Image; im = Image.open(sys.argv[1]); sys.exit(im.size != (40, 30))" "$work/sortie é.png" \
  || fail "la conversion depuis /usr/bin"

step "bibliothèques ouvertes au premier usage"
# Each library hidden in a mount namespace of its own: the picture that
# needs it fails with the French message and the input's or the output's
# exit code; with all of them hidden a GIF is still converted, as nothing
# binds them at start.
/usr/bin/python3 -c "
from PIL import Image, ImageCms
im = Image.new('RGB', (16, 12), (200, 90, 30))
im.save('$work/petite.png')
im.save('$work/petite.webp', lossless=True)
im.save('$work/profil.jpg', icc_profile=ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes())"
hidden() {  # LIBRARIES... -- ARGUMENTS...: lumivance-convert with the libraries hidden
  mounts=""
  while [ "$1" != "--" ]; do
    path=$(ldconfig -p | awk -v n="$1" '$1 == n && /x86-64/ { print $NF; exit }')
    [ -n "$path" ] || fail "$1 : introuvable par ldconfig"
    mounts="$mounts mount --bind /dev/null '$path' &&"
    shift
  done
  shift
  $sudo unshare -m --propagation private sh -c "$mounts /usr/bin/lumivance-convert \"\$@\"" lumivance-convert "$@"
}
# A machine that gives no mount namespace (a container without the right)
# cannot hide a library: the step says so and goes on.
if ! $sudo unshare -m --propagation private true 2>/dev/null; then
  echo "   ignoré : pas d'espace de noms de montage sur cette machine"
else
  for row in "libwebp.so.7|petite.webp|sortie.png|2" "libpng16.so.16|petite.png|sortie.bmp|2" \
             "libjpeg.so.62|convertir.gif|sortie.jpg|3" "libdeflate.so.0|convertir.gif|sortie.png|3" \
             "liblcms2.so.2|profil.jpg|sortie.bmp|2"; do
    IFS='|' read -r library input output code <<< "$row"
    [ "$input" != convertir.gif ] || input="l'été \"à\" convertir.gif"
    set +e
    message=$(hidden "$library" -- "$work/$input" "$work/$output" 2>&1)
    status=$?
    set -e
    [ "$status" -eq "$code" ] || fail "$library absente : code $status au lieu de $code ($message)"
    case "$message" in
      *"la bibliothèque $library est introuvable"*) echo "   ok  $library absente" ;;
      *) fail "$library absente : « $message »" ;;
    esac
  done
  hidden libjpeg.so.62 libpng16.so.16 libwebp.so.7 libwebpdemux.so.2 libwebpmux.so.3 liblcms2.so.2 libdeflate.so.0 \
    libtiff.so.6 libheif.so.1 libjxl.so.0.7 libavif.so.15 -- "$work/l'été \"à\" convertir.gif" "$work/sans elles.bmp" \
    || fail "la conversion d'un GIF sans les bibliothèques ouvertes au premier usage"
  echo "   ok  GIF → BMP sans elles"
fi

step "versions"
version=$(dpkg-query -W -f='${Version}' lumivance)
[ "$(/usr/bin/lumivance-convert --version)" = "lumivance-convert (Lumivance) $version" ] \
  || fail "lumivance-convert --version : $(/usr/bin/lumivance-convert --version), le paquet est $version"
[ "$(/usr/bin/lumivance --version)" = "lumivance $version" ] \
  || fail "lumivance --version : $(/usr/bin/lumivance --version), le paquet est $version"
grep -q "<release version=\"$version\"" /usr/share/metainfo/org.example.lumivance.metainfo.xml \
  || fail "les données AppStream n'ont pas de version $version"

step "préréglages des actions du lanceur, par le vrai convertisseur"
# Each launcher action runs its built-in preset on names with spaces, quotes,
# accents and a leading "-": every picture gets its output beside it.
mapfile -t presets < <(sed -n 's/^Exec=lumivance-preset "\(.*\)" %F$/\1/p' /usr/share/applications/lumivance.desktop)
[ "${#presets[@]}" -ge 1 ] || fail "aucune action de préréglage dans l'entrée de bureau"
for preset in "${presets[@]}"; do
  folder="$work/préréglage $preset"
  mkdir -p "$folder"
  for name in "l'été \"à\" x.gif" '-tiret deux mots.gif'; do cp "$work/l'été \"à\" convertir.gif" "$folder/$name"; done
  /usr/bin/lumivance-preset "$preset" "$folder/l'été \"à\" x.gif" "$folder/-tiret deux mots.gif" > /dev/null 2>&1 \
    || fail "lumivance-preset « $preset » a échoué"
  for input in "$folder/l'été \"à\" x.gif" "$folder/-tiret deux mots.gif"; do
    outputs=("${input%.gif}".*)
    [ "${#outputs[@]}" -eq 2 ] || fail "« $preset » : pas de sortie pour $(basename "$input")"
    for output in "${outputs[@]}"; do
      [ "$output" = "$input" ] || /usr/bin/lumivance-convert --info "$output" > /dev/null \
        || fail "« $preset » : $(basename "$output") illisible"
    done
  done
  echo "   ok  $preset"
done

step "complétion"
bash -c 'source /usr/share/bash-completion/completions/lumivance-convert
  COMP_WORDS=(lumivance-convert --to we); COMP_CWORD=2; _lumivance_convert
  [ "${COMPREPLY[*]}" = webp ] || exit 1
  COMP_WORDS=(lumivance --ba); COMP_CWORD=1; _lumivance
  [ "${COMPREPLY[*]}" = --batch ]' || fail "la complétion bash"
bash -c 'source /usr/share/bash-completion/completions/lumivance-convert
  COMP_WORDS=(lumivance-convert --preset Arch); COMP_CWORD=2; _lumivance_convert
  [ "${COMPREPLY[*]}" = "Archive\ sans\ perte" ]' || fail "la complétion bash des préréglages"
zsh -n /usr/share/zsh/vendor-completions/_lumivance-convert || fail "la complétion zsh"
for line in "lumivance-convert --to h|lumivance-convert --to heic" \
            "lumivance-convert --preset Arc|lumivance-convert --preset Archive\\ sans\\ perte" \
            "lumivance-convert --crop 1:1 --no-auto|lumivance-convert --crop 1:1 --no-auto-orient" \
            "lumivance --ba|lumivance --batch"; do
  got=$(zsh -f "$here/zsh-complete.zsh" "${line%%|*}" | sed 's/ *$//')
  [ "$got" = "${line#*|}" ] || fail "la complétion zsh de « ${line%%|*} » donne « $got »"
done

step "actions des gestionnaires de fichiers"
mkdir -p "$work/stubs" "$work/record" "$work/sélection"
for program in lumivance lumivance-convert lumivance-preset; do
  printf '#!/bin/sh\nprintf "%%s\\0" "$@" > "%s/%s"\n' "$work/record" "$program" > "$work/stubs/$program"
  chmod +x "$work/stubs/$program"
done
for name in "deux mots.png" "l'été.gif" 'dit "oui".bmp' '-tiret $HOME.jpg' 'ça; `x`.tif'; do
  cp "$work/l'été \"à\" convertir.gif" "$work/sélection/$name"
done
PATH="$work/stubs:$PATH" /usr/bin/python3 "$here/actions.py" "$work/record" "$work/sélection" | sed 's/^/   /'
# The window itself takes such a selection: still running after a moment
# (no usage error), with the batch window.
set +e
mapfile -t selection < <(find "$work/sélection" -type f | sort)
QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/lumivance --batch -- "${selection[@]}" 2> "$work/window.txt"
status=$?
set -e
[ "$status" -eq 124 ] || fail "lumivance --batch s'est arrêté (code $status) : $(cat "$work/window.txt")"

step "désinstallation"
$sudo apt-get -o DPkg::Lock::Timeout=300 remove -y -qq lumivance >/dev/null
left=0
while IFS= read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then echo "   reste : $path"; left=1; fi
done < "$work/files.txt"
for folder in /usr/share/lumivance /usr/share/doc/lumivance; do
  if [ -e "$folder" ]; then echo "   reste : $folder"; left=1; fi
done
[ "$left" -eq 0 ] || fail "des fichiers du paquet restent après apt-get remove"
if dpkg-query -W -f='${Status}' lumivance 2>/dev/null | grep -q "installed"; then fail "le paquet reste installé"; fi
echo "== Paquet Debian : tout est en ordre"
