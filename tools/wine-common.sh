# Sourced by the scripts that run the Windows console under wine
# (windows-check.sh, wine-largest.sh): the two builds, each run by Debian's
# wine of its own width in a throwaway prefix, and sparse pictures for the
# large cases. The sourcing script sets root (the source tree) and jobs.

wine_builds=(win64 win32)
declare -A wine_exe=(
  [win64]=$root/build-win64/Tarvelon.exe
  [win32]=$root/build-win32/Tarvelon.exe
)
# The 64-bit loader comes with wine64, the 32-bit one with wine32:i386; one
# wineserver serves both.
declare -A wine_loader=([win64]=/usr/lib/wine/wine64 [win32]=/usr/lib/wine/wine)
wine_server=/usr/lib/wine/wineserver

# No display, no offer to install Mono or Gecko, no wine diagnostics.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=

wine_build_presets() {
  local b
  for b in "${wine_builds[@]}"; do
    cmake --preset "$b" >/dev/null
    cmake --build --preset "$b" -j "$jobs" >/dev/null
  done
}

# wine_in BUILD COMMAND...: COMMAND with BUILD's prefix (under wine_dir).
wine_in() {
  local b=$1
  shift
  WINEARCH=$b WINEPREFIX=$wine_dir/prefix-$b "$@"
}

# wine_run BUILD SECONDS [ARGUMENTS...]: BUILD's console under its wine,
# killed after SECONDS.
wine_run() {
  local b=$1 seconds=$2
  shift 2
  wine_in "$b" timeout -k 10 "$seconds" "${wine_loader[$b]}" "${wine_exe[$b]}" "$@"
}

# wine_prefixes DIR BUILD...: a fresh prefix for each BUILD, in DIR.
wine_prefixes() {
  wine_dir=$1
  shift
  local b start
  for b; do
    start=$SECONDS
    if ! wine_in "$b" timeout -k 10 300 "${wine_loader[$b]}" wineboot --init \
      </dev/null >"$wine_dir/wineboot-$b.log" 2>&1; then
      cat "$wine_dir/wineboot-$b.log" >&2
      echo "wineboot failed for the $b prefix" >&2
      return 1
    fi
    echo "   $b wine prefix ready in $((SECONDS - start)) s"
  done
}

# Ends the wineservers of the prefixes (each would linger a few seconds).
wine_stop() {
  [[ -n ${wine_dir:-} ]] || return 0
  local b
  for b in "${wine_builds[@]}"; do
    wine_in "$b" timeout 30 "$wine_server" -k >/dev/null 2>&1 || true
  done
}

# sparse_bmp WIDTH HEIGHT FILE: a 24-bit BMP of black pixels whose pixel data
# is a hole, so it takes no disk whatever its size. Header fields that 32 bits
# cannot hold wrap, as a writer's would.
sparse_bmp() {
  local w=$1 h=$2 file=$3
  local row=$(((3 * w + 3) / 4 * 4))
  perl -e '
    my ($w, $h, $row) = @ARGV;
    my $data = ($row * $h) % 2**32;
    print pack("A2 V v v V", "BM", ($data + 54) % 2**32, 0, 0, 54),       # file header
          pack("V l< l< v v V V l< l< V V", 40, $w, $h, 1, 24, 0, $data,  # info header
               2835, 2835, 0, 0);' "$w" "$h" "$row" >"$file"
  truncate -s $((54 + row * h)) "$file"
}
