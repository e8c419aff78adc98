# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build and the tests need, when missing.
# Sourced by ./run and ./test.

LUMIVANCE_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libtiff-dev libgif-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libqt6svg6-dev qt6-image-formats-plugins qt6-translations-l10n libgl-dev
  fonts-liberation2 fonts-dejavu-core ghostscript
  libwebp-dev libavif-dev libheif-dev libjxl-dev liblcms2-dev libdeflate-dev
  libjpeg-turbo-progs libtiff-tools pngcheck imagemagick parallel time webp libavif-bin python3-pil
  libheif-examples libjxl-tools liblcms2-utils icc-profiles-free libimage-exiftool-perl giflib-tools gifsicle
  valgrind lintian appstream desktop-file-utils man-db libxml2-utils zsh
  xvfb xauth x11-apps
)

lumivance_install_packages() {
  local missing=()
  for p in "${LUMIVANCE_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installation des paquets manquants : ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "Ces paquets manquent et ni root ni sudo ne sont disponibles : ${missing[*]}" >&2
      return 1
    fi
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
}

lumivance_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  echo "$n"
}
