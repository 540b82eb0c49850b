#!/usr/bin/env bash
# Builds both Windows executables with MinGW-w64, checks the version record,
# the imported DLLs and the header flags of each, then runs each one under
# wine of its own width (the 64-bit one in a 64-bit prefix, the 32-bit one in
# a 32-bit prefix) on end-to-end cases next to the Linux build (build/tarvelon)
# and compares what they leave: the files in the working folder byte for
# byte, standard output once CR LF is read as LF, and the exit status.
#
# BUILD_DIR names the Linux build folder (default: build); it is configured as
# tools/test.sh does when it is missing, and only the console is built.
# TARVELON_WINE_LARGE=1 adds a 12000 x 12000 picture at factor 0 (needs
# bench/make_picture in that build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tools/install-deps.sh windows

jobs=$(nproc)
linux_build=${BUILD_DIR:-build}
linux_exe=$root/$linux_build/tarvelon
large=${TARVELON_WINE_LARGE:-0}
source tools/wine-common.sh

failures=0
failed() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== Windows: builds"
[[ -f $linux_build/CMakeCache.txt ]] || cmake -S . -B "$linux_build" >/dev/null
cmake --build "$linux_build" -j "$jobs" --target tarvelon >/dev/null
if [[ $large == 1 ]]; then
  cmake --build "$linux_build" -j "$jobs" --target make_picture >/dev/null
fi
wine_build_presets

# What a reader of the executable sees in Explorer's Details tab, as windres
# decompiles it back into a resource script (blanks squeezed).
version_lines=(
  'LANGUAGE 9, 1'
  'FILEVERSION 0, 0, 8, 425'
  'PRODUCTVERSION 0, 0, 8, 425'
  'FILEOS 0x40004'
  'FILETYPE 0x1'
  'BLOCK "StringFileInfo"'
  'BLOCK "040904B0"'
  'VALUE "FileDescription", "Tarvelon Testing Console"'
  'VALUE "FileVersion", "Alpha"'
  'VALUE "InternalName", "TarvelonTC"'
  'VALUE "OriginalFilename", "Tarvelon.exe"'
  'VALUE "ProductVersion", "Alpha"'
  'BLOCK "VarFileInfo"'
  'VALUE "Translation", 0x409, 1200'
)

# check_exe BUILD TRIPLET PE-FORMAT
check_exe() {
  local exe=${wine_exe[$1]} triplet=$2 format=$3 dump line n
  echo "-- $exe"
  if ! "$triplet-objdump" -f "$exe" | grep -q "file format $format\$"; then
    failed "$exe: not a $format executable"
    return
  fi
  dump=$("$triplet-windres" -i "$exe" -J coff -O rc | sed 's/^[[:space:]]*//; s/[[:space:]]\{1,\}/ /g')
  n=$(grep -c 'VERSIONINFO$' <<<"$dump" || true)
  ((n == 1)) || failed "$exe: $n version records, expected 1"
  for line in "${version_lines[@]}"; do
    n=$(grep -cFx -- "$line" <<<"$dump" || true)
    ((n == 1)) || failed "$exe: version record has '$line' $n times, expected once"
  done
  # Large address aware (0x20 in the file header's Characteristics): the
  # 32-bit program gets 4 GiB of address space on 64-bit Windows rather than
  # 2 GiB. A 64-bit program carries the flag by default.
  local characteristics
  characteristics=$("$triplet-objdump" -p "$exe" | sed -n 's/^Characteristics 0x\([0-9a-f]*\)$/\1/p')
  echo "   characteristics: 0x$characteristics"
  if [[ -z $characteristics ]] || ((!(0x$characteristics & 0x20))); then
    failed "$exe: not large address aware (characteristics 0x$characteristics)"
  fi
  # Statically linked: only DLLs that every Windows has, none of MinGW's
  # (libstdc++-6, libgcc_s_*, libwinpthread-1).
  local dlls
  dlls=$("$triplet-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
  echo "   imports: $dlls"
  for dll in $dlls; do
    case ${dll,,} in
      kernel32.dll | msvcrt.dll) ;;
      *) failed "$exe: imports $dll" ;;
    esac
  done
}

echo "== Windows: version records, header flags and imports"
check_exe win32 i686-w64-mingw32 pei-i386
check_exe win64 x86_64-w64-mingw32 pei-x86-64

echo "== Windows: each console under wine of its width against the Linux build"
work=$(mktemp -d)
cleanup() {
  wine_stop
  rm -rf "$work"
}
trap cleanup EXIT

start=$SECONDS
wine_prefixes "$work" "${wine_builds[@]}"

sample=$root/samples/chelsea.bmp

# setup KIND DIR: the files a case starts with.
setup() {
  case $1 in
    sample) cp "$sample" "$2/test.bmp" ;;
    short) head -c 1000 "$sample" >"$2/test.bmp" ;;
    check) cp "$sample" "$2/in.bmp" ;;
    large) ln "$work/large.bmp" "$2/test.bmp" ;;
    huge) sparse_bmp 18918 18918 "$2/test.bmp" ;;
    # An earlier out.bmp, replaced whole.
    replace) cp "$sample" "$2/test.bmp" && echo 'an earlier out.bmp' >"$2/out.bmp" ;;
    # What a killed run leaves, removed; a name of another form, kept.
    leftover)
      cp "$sample" "$2/test.bmp"
      echo left >"$2/.out.bmp.tarvelon-k1LLed"
      echo kept >"$2/.out.bmp.tarvelon-other" ;;
    # out.bmp a second name of test.bmp: refused, test.bmp kept.
    same) cp "$sample" "$2/test.bmp" && ln "$2/test.bmp" "$2/out.bmp" ;;
    # 1 x 1 typed over 100,057 bytes: 100,000 bytes of padding, more than a row is written with.
    padding) head -c 100057 "$sample" >"$2/test.bmp" ;;
    none) ;;
  esac
}

# compare NAME DIR BUILD LINUX-STATUS WINE-STATUS PAUSES: what BUILD's
# console left in DIR/BUILD against what the Linux one left in DIR/linux.
compare() {
  local name="$3 $1" d=$2 b=$3 lst=$4 wst=$5 pauses=$6 ok=1
  if ((lst != wst)); then
    failed "$name: exit status $wst under wine, $lst on Linux"
    ok=0
  fi

  # Files: the same names, each byte for byte the same.
  local lfiles wfiles f
  lfiles=$(cd "$d/linux" && find . -type f | sort)
  wfiles=$(cd "$d/$b" && find . -type f | sort)
  if [[ $lfiles != "$wfiles" ]]; then
    failed "$name: files left: [$(echo $wfiles)] under wine, [$(echo $lfiles)] on Linux"
    ok=0
  fi
  for f in $lfiles; do
    if [[ -f $d/$b/$f ]] && ! cmp -s "$d/linux/$f" "$d/$b/$f"; then
      failed "$name: $f differs: $(cmp "$d/linux/$f" "$d/$b/$f" 2>&1 | head -1)"
      ok=0
    fi
  done

  # Standard output: the console writes it in text mode, so every LF must
  # come as CR LF; read back as LF it must be the Linux output, plus the
  # "pause" prompt after a complete run.
  if perl -0777 -ne 'exit(/(?<!\r)\n/ ? 0 : 1)' "$d/$b.out"; then
    failed "$name: standard output under wine has a line break without CR"
    ok=0
  fi
  perl -0777 -pe 's/\r\n/\n/g' "$d/$b.out" >"$d/$b.lf"
  local lsize rest
  lsize=$(stat -c %s "$d/linux.out")
  if ! cmp -s -n "$lsize" "$d/linux.out" "$d/$b.lf"; then
    failed "$name: standard output differs: $(cmp "$d/linux.out" "$d/$b.lf" 2>&1 | head -1)"
    ok=0
  else
    rest=$(tail -c +$((lsize + 1)) "$d/$b.lf")
    if [[ $pauses == yes ]]; then
      [[ $rest =~ ^Press\ any\ key\ to\ continue\ ?\.(\ ?\.){2}\ *$ ]] ||
        { failed "$name: after the dialogue, not the pause prompt but '$rest'"; ok=0; }
    elif [[ -n $rest ]]; then
      failed "$name: standard output under wine goes on with '$rest'"
      ok=0
    fi
  fi

  # Standard error carries one line exactly when Linux's does.
  if [[ -s $d/linux.err && ! -s $d/$b.err ]] || [[ ! -s $d/linux.err && -s $d/$b.err ]]; then
    failed "$name: standard error under wine: '$(head -c 200 "$d/$b.err")', on Linux: '$(head -c 200 "$d/linux.err")'"
    ok=0
  fi

  ((ok)) && printf '   ok   %-34s status %d, %s\n' "$name" "$wst" "$(echo $lfiles)"
  return 0
}

# run_case NAME FILES PAUSES INPUT [ARGUMENTS...]
# Runs the Linux console once and each Windows one under its wine, each in a
# fresh folder with the same files and standard input, and compares.
# PAUSES is yes for a complete run, after which the Windows console runs the
# command interpreter's "pause" (the Linux one, not at a terminal, does not
# wait). Its prompt must then follow the dialogue on standard output, and
# nothing else may differ.
run_case() {
  local name=$1 files=$2 pauses=$3 input=$4
  shift 4
  local d=$work/cases/$name lst wst b
  mkdir -p "$d/linux"
  printf '%s' "$input" >"$d/stdin"
  setup "$files" "$d/linux"
  lst=0
  (cd "$d/linux" && timeout -k 5 60 "$linux_exe" "$@" <"$d/stdin" >"$d/linux.out" 2>"$d/linux.err") || lst=$?
  if ((lst == 124 || lst == 137)); then
    failed "$name: the Linux console timed out"
    return 0
  fi
  for b in "${wine_builds[@]}"; do
    mkdir -p "$d/$b"
    setup "$files" "$d/$b"
    wst=0
    (cd "$d/$b" && wine_run "$b" 120 "$@" <"$d/stdin" >"$d/$b.out" 2>"$d/$b.err") || wst=$?
    compare "$name" "$d" "$b" "$lst" "$wst" "$pauses"
  done
}

#        name                   files   pauses  standard input  arguments
run_case sample-factor-0        sample  yes     $'451 300 0\n'
run_case sample-factor-2        sample  yes     $'451 300 2\n'
run_case sample-crlf-answers    sample  yes     $'451\r\n300\r\n2\r\n'
run_case missing-test-bmp       none    no      $'451 300 2\n'
run_case short-test-bmp         short   no      $'451 300 2\n'
run_case factor-1               sample  no      $'451 300 1\n'
run_case width-0                sample  no      $'0\n'
run_case one-argument           sample  no      ''              X
run_case three-arguments        sample  no      ''              X in.bmp out2.bmp
run_case five-arguments         sample  no      ''              X in.bmp out2.bmp 2 5
run_case file-check             check   no      ''              X in.bmp out2.bmp 2
run_case file-check-no-input    none    no      ''              X in.bmp out2.bmp 2
run_case file-check-same-file   check   no      ''              X in.bmp in.bmp 2
run_case out-bmp-replaced       replace yes     $'451 300 2\n'
run_case leftover-removed       leftover yes    $'451 300 2\n'
run_case out-bmp-is-test-bmp    same    no      $'451 300 2\n'
run_case padding-over-64k       padding yes     $'1 1 0\n'

# 12000 x 12000 pixels at factor 0: a value buffer of 1.7 GB today, which a
# 32-bit process has only when large address aware, and far less once the
# console keeps just the window. About 10 s and 1.7 GB of disk, so only on
# request for now.
if [[ $large == 1 ]]; then
  "$root/$linux_build/bench/make_picture" 12000 12000 "$work/large.bmp"
  run_case large-factor-0       large   yes     $'12000 12000 0\n'
else
  echo "   --   large-factor-0: left out (TARVELON_WINE_LARGE=1 runs it)"
fi

# Only a 32-bit process meets this one. The console keeps the rows its window
# still needs, at most about half the picture: the most, 9459 rows of 12 bytes
# a pixel, at factor 4729 on 18918 x 18918 pixels, the largest square that
# passes the size check (12 bytes a pixel under 2^32). That is 2.15 GB in one
# block, more than a 32-bit address space has free in one piece even when
# large address aware. The run must end with status 3 and its one line on
# standard error, before any figure and without out.bmp. The Linux build
# would take the picture, so the case has its own expectation.
d=$work/cases/no-room-32-bit
mkdir -p "$d/win32"
setup huge "$d/win32"
wst=0
(cd "$d/win32" && wine_run win32 120 <<<'18918 18918 4729' >"$d/win32.out" 2>"$d/win32.err") || wst=$?
name="win32 no-room-32-bit"
ok=1
((wst == 3)) || { failed "$name: exit status $wst, expected 3"; ok=0; }
files=$(cd "$d/win32" && find . -type f | sort)
[[ $files == ./test.bmp ]] || { failed "$name: files left: [$(echo $files)], expected [./test.bmp]"; ok=0; }
(($(wc -l <"$d/win32.err") == 1)) ||
  { failed "$name: standard error is not one line: '$(head -c 300 "$d/win32.err")'"; ok=0; }
if grep -q 'Press any key' "$d/win32.out" || perl -0777 -ne 'exit(/(?<!\r)\n/ ? 0 : 1)' "$d/win32.out"; then
  failed "$name: standard output goes on to the pause prompt or has a line break without CR"
  ok=0
fi
((ok)) && printf '   ok   %-34s status %d, %s\n' "$name" "$wst" "$(cat "$d/win32.err")"

echo "   wine prefixes and cases done in $((SECONDS - start)) s"
if ((failures > 0)); then
  echo "windows-check: $failures failed" >&2
  exit 1
fi
echo "windows-check: all passed"
