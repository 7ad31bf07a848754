#!/usr/bin/env bash
# Installs what is missing (the tests' packages too), builds with the tests and the benchmarks,
# and runs every test through CTest: the test suite, the same
# suite built with AddressSanitizer and UndefinedBehaviorSanitizer, each fuzz target for a
# bounded time, and the Windows build's tests under Wine. CTest's summary comes last; a failure
# anywhere makes this exit non-zero.
#   NUMBREL_BUILD_DIR     the build tree (default build); the sanitizer, fuzz and Windows trees
#                         are <it>-asan, <it>-fuzz and <it>-windows
#   NUMBREL_FUZZ_SECONDS  how long each fuzz target runs (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests

build=$(realpath -m "${NUMBREL_BUILD_DIR:-build}")
seconds=${NUMBREL_FUZZ_SECONDS:-60}

echo "== Build: $build"
bash scripts/build.sh "$build" -DBUILD_TESTING=ON -DNUMBREL_BENCHMARKS=ON \
    -DNUMBREL_SANITIZER_TREE="$build-asan" -DNUMBREL_FUZZ_TREE="$build-fuzz" \
    -DNUMBREL_WINDOWS_TREE="$build-windows"

echo "== Build with the sanitizers: $build-asan"
bash scripts/build.sh "$build-asan" -DBUILD_TESTING=ON -DNUMBREL_SANITIZE=ON \
    -DNUMBREL_BENCHMARKS=OFF

echo "== Build the fuzz targets: $build-fuzz"
NUMBREL_BUILD_TARGET=fuzzers bash scripts/build.sh "$build-fuzz" -DCMAKE_CXX_COMPILER=clang++ \
    -DBUILD_TESTING=ON -DNUMBREL_FUZZ=ON -DNUMBREL_BENCHMARKS=OFF -DNUMBREL_FUZZ_SECONDS="$seconds"

echo "== The Windows build: $build-windows"
bash scripts/build-windows.sh "$build-windows" -DBUILD_TESTING=ON

echo "== Tests"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
