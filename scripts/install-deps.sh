#!/usr/bin/env bash
# Installs every Debian package the shell needs to build, run and test.
# Safe to run twice: apt-get install leaves packages that are present alone.
#
# With --if-missing it does nothing, and needs no sudo, when every package is
# installed already.
set -euo pipefail

packages=(
    build-essential
    cmake
    ninja-build
    qtbase5-dev
    qttools5-dev
    libqt5sql5-sqlite
    libqcustomplot-dev
    liblog4cplus-dev
    # the start-up tries the X display through libxcb before Qt starts on it
    libxcb1-dev
    xvfb
    # libFuzzer target of the frame decoder
    clang
    libclang-rt-dev
)

# The demo: its translation (lrelease), Qt's own translations for the
# standard buttons and dialogs, Chinese glyphs, and scripts/run.sh's Xvfb
# session and screenshot.
packages+=(
    qttools5-dev-tools
    qttranslations5-l10n
    fonts-noto-cjk
    xauth
    imagemagick
)

# Update service: hiredis for the connector library's Redis client, libcurl
# for its HTTP client, OpenSSL's libcrypto for the package digest, and the Redis server, Python's HTTP
# server and zlib (gzip-encoded bodies) that its tests and benchmark use;
# nginx, which the https tests start as the current user, and the openssl
# program that makes their certificate authority.
packages+=(
    pkg-config
    libhiredis-dev
    libssl-dev
    libcurl4-openssl-dev
    redis-server
    python3
    zlib1g-dev
    nginx
    openssl
)

if [ "${1:-}" = "--if-missing" ]; then
    missing=()
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" \
            || missing+=("$package")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        exit 0
    fi
    echo "Installing the missing packages: ${missing[*]}"
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${packages[@]}"
