#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; packages already present are skipped.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libpugixml-dev libsqlite3-dev zlib1g-dev libminizip-dev libjsoncpp-dev
  libtiff-dev libpng-dev libtasn1-6-dev libfreetype-dev
  libcurl4-openssl-dev libcups2-dev cups cups-client cups-bsd printer-driver-cups-pdf
  libpoppler-qt6-dev libpoppler-private-dev libqpdf-dev libdeflate-dev libxlsxwriter-dev libtcmalloc-minimal4 liblcms2-dev
  adwaita-icon-theme
  fonts-noto-cjk fonts-dejavu-core locales
  # The faces Debian's Ghostscript draws the standard Chinese fonts (STSong-Light and its kin) with when a
  # file does not embed them: without them CUPS's Ghostscript filters print such invoices as wrong glyphs.
  fonts-arphic-uming fonts-arphic-ukai
  libeigen3-dev
  libsodium-dev openssl
  libboost-dev
  clang libclang-rt-14-dev
  desktop-file-utils
  libqt6svg6
  hp2xx
  libsisl-dev libgsl-dev
  libcgal-dev
  libgeos-dev
  libzxing-dev zbar-tools libjpeg-dev
  xvfb xdotool openbox
  ghostscript mupdf-tools poppler-utils qpdf python3-openpyxl unzip zip xdg-utils
  python3-jsonschema
  libpq-dev postgresql
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
  # The shared print log's tests start a PostgreSQL server of their own from the server programs under
  # /usr/lib/postgresql; the machine's own service is not needed, so the one the package started is stopped.
  if printf '%s\n' "${missing[@]}" | grep -qx postgresql; then
    if command -v systemctl >/dev/null && systemctl is-system-running >/dev/null 2>&1; then
      systemctl disable --now postgresql >/dev/null 2>&1 || true
    elif command -v pg_ctlcluster >/dev/null; then
      pg_lsclusters -h 2>/dev/null | while read -r version cluster _; do
        pg_ctlcluster "$version" "$cluster" stop >/dev/null 2>&1 || true
      done
    fi
  fi
fi

# Tests switch to a decimal-comma locale to prove number formatting is locale-independent.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" -eq 0 ]; then
    sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >/dev/null
  fi
fi
