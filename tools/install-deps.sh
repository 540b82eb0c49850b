#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when any is
# missing. With group names as arguments it also installs those groups (the
# extra tools CI uses); with none, just what the build and the tests need.
# Then installs the browser tests' npm packages (tests/browser, from its
# lockfile) when they are missing or older than the lockfile.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Python module (python/): the interpreter's headers, pybind11 and numpy;
# pytest for its tests, pandas and matplotlib for the example docs/python.md
# shows (and its test runs), venv, setuptools and wheel for the offline
# `pip install .`.
python="python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-pandas
  python3-matplotlib python3-venv python3-setuptools python3-wheel python3-tqdm python3-mypy"

declare -A groups=(
  # The lab's codec libraries (libjpeg62-turbo-dev for jconfig.h, which says
  # libjpeg-turbo's version: TurboJPEG has no call for it) and its JSON
  # library; CC0 photographs for a real corpus (libjxl-testdata); and what its tests
  # check the codec rows against (each codec's command-line encoder and decoder,
  # ImageMagick's compare, scikit-image; scipy's interpolators for the BD
  # metrics, numpy for the MS-SSIM reference); chromium, which the report
  # page's tests run in (headless); Slurm and munge, whose daemons the
  # job-array test starts as a cluster of one host; clang 14, its linker and
  # the WASI C and C++ libraries, which build the codec core to WebAssembly
  # for the report page; Highway, which the metrics' kernels are
  # written in; SQLite, cpp-httplib, Eigen and NLopt for the subjective study and its
  # analysis; iproute2 and nftables, with which the multi-host Slurm test
  # makes its hosts' network namespaces and cuts their links; strace, which
  # counts the bytes a sweep reads of its pictures.
  [base]="cmake g++ make ccache pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libpng-dev
    nlohmann-json3-dev libturbojpeg0-dev libjpeg62-turbo-dev libwebp-dev libjxl-dev libavif-dev
    libopenjp2-7-dev libheif-dev libx265-dev
    libjpeg-turbo-progs webp libjxl-tools libavif-bin libopenjp2-tools libheif-examples libjxl-testdata imagemagick python3-skimage python3-scipy
    python3-numpy chromium slurmctld slurmd slurm-client munge
    clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
    libhwy-dev libsqlite3-dev libcpp-httplib-dev libeigen3-dev libnlopt-dev iproute2 nftables strace $python"
  # The lab's other cross-checks: SVG rendering for convert, xmllint.
  [lab]="imagemagick librsvg2-bin libxml2-utils"
  # Cross compilers, and wine for each width: the 32-bit loader comes from
  # Debian's i386 packages, so the machine gets that architecture added.
  [windows]="g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 wine32:i386"
  [bench]="time bc"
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
# node and npm drive the browser tests; any installation of them will do.
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)

if ((${#missing[@]} > 0)); then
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
fi

# The browser tests' packages, exactly as locked; they use the system's
# Chromium and never download a browser. A stamp of the lockfile's hash says
# whether node_modules is up to date.
lock=tests/browser/package-lock.json
stamp=tests/browser/node_modules/.lock-sha256
want=$(sha256sum "$lock" | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$want" ]]; then
  echo "install-deps: npm ci in tests/browser" >&2
  (cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
  echo "$want" >"$stamp"
fi
