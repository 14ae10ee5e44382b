#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./tobrin.sh run    installs what is missing, builds, starts Tobrin
#   ./tobrin.sh test   installs what is missing, builds, runs the whole test suite
#                      (also once more built with AddressSanitizer and UBSan, then each
#                      parser of outside input fuzzed for a short while)
#   ./tobrin.sh build  installs what is missing and builds
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)

configure() { # build-dir [cmake options...]
    local dir=$1; shift
    # Builds from scratch, as on a fresh machine or in CI, take half the time with precompiled headers.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DTOBRIN_PRECOMPILED_HEADERS=ON "$@" >/dev/null
}

build() { # build-dir [targets...]
    local dir=$1; shift
    cmake --build "$dir" -j "$jobs" ${1:+--target "$@"}
}

run_tests() { # build-dir
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600
}

bash scripts/setup.sh

case "${1:-run}" in
    build)
        configure build
        build build
        ;;
    run)
        # The application alone: no test is built, so none runs to list its cases.
        configure build
        build build tobrin
        if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            exec xvfb-run -a ./build/app/tobrin
        fi
        exec ./build/app/tobrin
        ;;
    test)
        # Published tokenizer files and their reference outputs, fetched once into .cache/.
        bash scripts/fetch-tokenizers.sh
        configure build
        build build
        run_tests build
        # Built again only for what the tests run (with the application the install check installs).
        # Asserts on; -O1 with line tables runs the sanitized tests in less than half the time of -O0.
        configure build-sanitize -DTOBRIN_SANITIZE=ON -DTOBRIN_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
            "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only"
        build build-sanitize tobrin_tests
        ASAN_OPTIONS=detect_leaks=0 run_tests build-sanitize
        bash scripts/fuzz.sh build-sanitize
        ;;
    *)
        echo "usage: $0 [run|test|build]" >&2
        exit 2
        ;;
esac
