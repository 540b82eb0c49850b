#!/usr/bin/env bash
# Builds everything and runs all tests. Arguments go to CMake's configure step;
# BUILD_DIR names the build folder (default: build).
#
# CTEST_ARGS adds arguments to ctest (CI leaves out, by label, the tests a
# sanitizer adds nothing to). Where ccache is installed it caches the
# compiles, with paths taken relative to the source tree (CCACHE_BASEDIR), so
# that a build repeating an earlier one's compiles (the next CI run, from a
# fresh clone in the same place or another) takes them from the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
build=${BUILD_DIR:-build}
jobs=$(nproc)
if command -v ccache >/dev/null; then
  # The environment's launcher is what CMake takes as each language's default,
  # here and in the builds the tests themselves start (the pip install).
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  # What ccache needs to cache the compiles that use a precompiled header.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
cmake -S . -B "$build" "$@"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" ${CTEST_ARGS:-}
