#!/usr/bin/env bash
# Builds both Windows executables with MinGW-w64, checks the version record and
# the imported DLLs of each, then runs the 64-bit one under wine on end-to-end
# cases next to the Linux build (build/tarvelon) and compares what they leave:
# the files in the working folder byte for byte, standard output once CR LF is
# read as LF, and the exit status. There is no 32-bit wine here, so the 32-bit
# executable is built and inspected but not run.
#
# BUILD_DIR names the Linux build folder (default: build); it is configured as
# tools/test.sh does when it is missing, and only the console is built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tools/install-deps.sh windows

jobs=$(nproc)
linux_build=${BUILD_DIR:-build}
linux_exe=$root/$linux_build/tarvelon
win64_exe=$root/build-win64/Tarvelon.exe
win32_exe=$root/build-win32/Tarvelon.exe

failures=0
failed() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== Windows: builds"
[[ -f $linux_build/CMakeCache.txt ]] || cmake -S . -B "$linux_build" >/dev/null
cmake --build "$linux_build" -j "$jobs" --target tarvelon >/dev/null
for preset in win64 win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
done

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

# check_exe EXE TRIPLET PE-FORMAT
check_exe() {
  local exe=$1 triplet=$2 format=$3 dump line n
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

echo "== Windows: version records and imports"
check_exe "$win32_exe" i686-w64-mingw32 pei-i386
check_exe "$win64_exe" x86_64-w64-mingw32 pei-x86-64

echo "== Windows: the 64-bit console under wine against the Linux build"
wine=$(command -v wine64 || true)
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[[ -n $wineserver ]] || wineserver=/usr/lib/wine/wineserver

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
cleanup() {
  timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

start=$SECONDS
timeout -k 10 300 "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
  { cat "$work/wineboot.log" >&2; echo "wineboot failed" >&2; exit 1; }
echo "   wine prefix ready in $((SECONDS - start)) s"

sample=$root/samples/chelsea.bmp

# setup KIND DIR: the files a case starts with.
setup() {
  case $1 in
    sample) cp "$sample" "$2/test.bmp" ;;
    short) head -c 1000 "$sample" >"$2/test.bmp" ;;
    check) cp "$sample" "$2/in.bmp" ;;
    none) ;;
  esac
}

# run_case NAME FILES PAUSES INPUT [ARGUMENTS...]
# PAUSES is yes for a complete run, after which the Windows console runs the
# command interpreter's "pause" (the Linux one, not at a terminal, does not
# wait). Its prompt must then follow the dialogue on standard output, and
# nothing else may differ.
run_case() {
  local name=$1 files=$2 pauses=$3 input=$4
  shift 4
  local d=$work/cases/$name lst wst
  mkdir -p "$d/linux" "$d/win"
  printf '%s' "$input" >"$d/stdin"
  setup "$files" "$d/linux"
  setup "$files" "$d/win"

  lst=0
  (cd "$d/linux" && timeout -k 5 60 "$linux_exe" "$@" <"$d/stdin" >"$d/linux.out" 2>"$d/linux.err") || lst=$?
  wst=0
  (cd "$d/win" && timeout -k 10 120 "$wine" "$win64_exe" "$@" <"$d/stdin" >"$d/win.out" 2>"$d/win.err") || wst=$?

  local ok=1
  if ((lst != wst)); then
    failed "$name: exit status $wst under wine, $lst on Linux"
    ok=0
  fi
  ((lst != 124 && lst != 137)) || { failed "$name: the Linux console timed out"; ok=0; }

  # Files: the same names, each byte for byte the same.
  local lfiles wfiles f
  lfiles=$(cd "$d/linux" && find . -type f | sort)
  wfiles=$(cd "$d/win" && find . -type f | sort)
  if [[ $lfiles != "$wfiles" ]]; then
    failed "$name: files left: [$(echo $wfiles)] under wine, [$(echo $lfiles)] on Linux"
    ok=0
  fi
  for f in $lfiles; do
    if [[ -f $d/win/$f ]] && ! cmp -s "$d/linux/$f" "$d/win/$f"; then
      failed "$name: $f differs: $(cmp "$d/linux/$f" "$d/win/$f" 2>&1 | head -1)"
      ok=0
    fi
  done

  # Standard output: the console writes it in text mode, so every LF must
  # come as CR LF; read back as LF it must be the Linux output, plus the
  # "pause" prompt after a complete run.
  if perl -0777 -ne 'exit(/(?<!\r)\n/ ? 0 : 1)' "$d/win.out"; then
    failed "$name: standard output under wine has a line break without CR"
    ok=0
  fi
  perl -0777 -pe 's/\r\n/\n/g' "$d/win.out" >"$d/win.lf"
  local lsize rest
  lsize=$(stat -c %s "$d/linux.out")
  if ! cmp -s -n "$lsize" "$d/linux.out" "$d/win.lf"; then
    failed "$name: standard output differs: $(cmp "$d/linux.out" "$d/win.lf" 2>&1 | head -1)"
    ok=0
  else
    rest=$(tail -c +$((lsize + 1)) "$d/win.lf")
    if [[ $pauses == yes ]]; then
      [[ $rest =~ ^Press\ any\ key\ to\ continue\ ?\.(\ ?\.){2}\ *$ ]] ||
        { failed "$name: after the dialogue, not the pause prompt but '$rest'"; ok=0; }
    elif [[ -n $rest ]]; then
      failed "$name: standard output under wine goes on with '$rest'"
      ok=0
    fi
  fi

  # Standard error carries one line exactly when Linux's does.
  if [[ -s $d/linux.err && ! -s $d/win.err ]] || [[ ! -s $d/linux.err && -s $d/win.err ]]; then
    failed "$name: standard error under wine: '$(head -c 200 "$d/win.err")', on Linux: '$(head -c 200 "$d/linux.err")'"
    ok=0
  fi

  ((ok)) && printf '   ok   %-28s status %d, %s\n' "$name" "$wst" "$(echo $lfiles)"
  return 0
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

echo "   wine cases done in $((SECONDS - start)) s"
if ((failures > 0)); then
  echo "windows-check: $failures failed" >&2
  exit 1
fi
echo "windows-check: all passed"
