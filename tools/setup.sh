#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libleptonica-dev libfreetype-dev libpng-dev libjpeg-dev libtiff-dev libgif-dev
  fonts-liberation2 fonts-dejavu-core fonts-dejavu-extra
  fonts-linuxlibertine fonts-crosextra-carlito fonts-crosextra-caladea
  fonts-noto-core fonts-noto-mono fonts-ebgaramond fonts-sil-gentiumplus fonts-sil-charis
  fonts-open-sans fonts-lato fonts-roboto-unhinted fonts-go fonts-cantarell fonts-paratype
  fonts-vollkorn fonts-cabin fonts-gnutypewriter fonts-courier-prime
  wamerican wdanish wdutch wfrench wngerman witalian wnorwegian
  wportuguese wspanish wswedish
  manpages-fi libreoffice-help-fi
  qt6-base-dev libpcre2-dev
  grep xdg-utils file shared-mime-info libglib2.0-dev
  python3 python3-pil
  libenchant-2-dev libenchant-2-voikko voikko-fi
  hunspell-en-us hunspell-da hunspell-nl hunspell-fr hunspell-de-de hunspell-it
  hunspell-no hunspell-pt-pt hunspell-es hunspell-sv
  libxcb-xkb-dev xvfb xauth
  poppler-utils valgrind
  libespeak-ng-dev libasound2-dev libsane-dev libsane1 lame
  libv4l-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
