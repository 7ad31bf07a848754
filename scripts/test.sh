#!/usr/bin/env bash
# Installs what is missing (the tests' packages too), builds with the tests and the benchmarks,
# and runs every test through CTest: the test suite, the same
# suite built with AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for a
# bounded time. CTest's summary comes last; a failure anywhere makes this exit non-zero.
#   NUMBREL_BUILD_DIR     the build tree (default build); the sanitizer and fuzz trees are
#                         <it>-asan and <it>-fuzz
#   NUMBREL_FUZZ_SECONDS  how long each fuzz target runs (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests

build=$(realpath -m "${NUMBREL_BUILD_DIR:-build}")
seconds=${NUMBREL_FUZZ_SECONDS:-60}

echo "== Build: $build"
bash scripts/build.sh "$build" -DBUILD_TESTING=ON -DNUMBREL_BENCHMARKS=ON \
    -DNUMBREL_SANITIZER_TREE="$build-asan" -DNUMBREL_FUZZ_TREE="$build-fuzz"

echo "== Build with the sanitizers: $build-asan"
bash scripts/build.sh "$build-asan" -DBUILD_TESTING=ON -DNUMBREL_SANITIZE=ON \
    -DNUMBREL_BENCHMARKS=OFF

echo "== Build the fuzz targets: $build-fuzz"
NUMBREL_BUILD_TARGET=fuzzers bash scripts/build.sh "$build-fuzz" -DCMAKE_CXX_COMPILER=clang++ \
    -DBUILD_TESTING=ON -DNUMBREL_FUZZ=ON -DNUMBREL_BENCHMARKS=OFF -DNUMBREL_FUZZ_SECONDS="$seconds"

echo "== Tests"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
