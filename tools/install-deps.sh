#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when any is
# missing. With group names as arguments it also installs those groups (the
# extra tools CI uses); with none, just what the build and the tests need.
set -euo pipefail

declare -A groups=(
  # The lab's codec libraries, and what its tests check the codec rows against
  # (each codec's command-line decoder, ImageMagick's compare, scikit-image).
  [base]="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libpng-dev
    libturbojpeg0-dev libwebp-dev libjxl-dev libavif-dev
    libjpeg-turbo-progs webp libjxl-tools libavif-bin imagemagick python3-skimage"
  # The lab's other cross-checks: SVG rendering for convert, xmllint.
  [lab]="imagemagick librsvg2-bin libxml2-utils"
  # Cross compilers, and wine for each width: the 32-bit loader comes from
  # Debian's i386 packages, so the machine gets that architecture added.
  [windows]="g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 wine32:i386"
  [bench]="time"
  # libFuzzer and the sanitizer runtimes for clang.
  [fuzz]="clang libclang-rt-14-dev"
)

wanted=(${groups[base]})
for g in "$@"; do
  [[ -n "${groups[$g]:-}" ]] || { echo "install-deps: unknown group '$g'" >&2; exit 2; }
  wanted+=(${groups[$g]})
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
# Other installs may hold dpkg's lock for a while; wait for it rather than fail.
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900)
# A package named NAME:ARCH needs ARCH among dpkg's architectures before the
# package lists are read.
for p in "${missing[@]}"; do
  [[ $p == *:* ]] || continue
  arch=${p##*:}
  if [[ $arch != "$(dpkg --print-architecture)" ]] &&
    ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "install-deps: adding the $arch architecture" >&2
    "${sudo[@]}" dpkg --add-architecture "$arch"
  fi
done
echo "install-deps: installing ${missing[*]}" >&2
"${apt[@]}" update
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
