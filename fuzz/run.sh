#!/usr/bin/env bash
# Builds the libFuzzer targets (one per fuzz/*.cpp) with sanitizers into
# build/fuzz and runs each for SECONDS seconds on its corpus in
# build/fuzz/corpus-<target>. Exits non-zero if any target finds a crash.
#
#   fuzz/run.sh SECONDS [TARGET...]    no TARGET: every target
#
# TESSALY_FUZZ_CXX names the compiler; otherwise the newest clang++ that can
# build the core is taken.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build="$root/build/fuzz"

usage() {
    echo "usage: fuzz/run.sh SECONDS [TARGET...]" >&2
    exit 2
}

[ $# -ge 1 ] || usage
seconds=$1
shift
# libFuzzer reads a total time of 0 as "no limit".
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || usage

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in "$here"/*.cpp; do
        [ -e "$src" ] && targets+=("$(basename "$src" .cpp)")
    done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz/run.sh: no fuzz targets in $here" >&2; exit 1; }
for t in "${targets[@]}"; do
    [ -f "$here/$t.cpp" ] || { echo "fuzz/run.sh: no target $t (no $here/$t.cpp)" >&2; exit 2; }
done

# The core uses std::expected. libstdc++ 12 offers it only when __cpp_concepts
# reports C++20 concepts in full; clang 16 does not claim that although it
# implements what <expected> needs (conditionally trivial destructors), so the
# macro is raised for a compiler that builds the probe only that way. Clang 14
# and 15 cannot build it at all.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
cat >"$probe_dir/probe.cpp" <<'EOF'
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::expected<std::string, std::string> e(std::string(reinterpret_cast<const char*>(data), size));
    return e ? 0 : 1;
}
EOF
compat_flags="-D__cpp_concepts=202002L -Wno-macro-redefined -Wno-builtin-macro-redefined"
cxx=""
cxx_flags=""
candidates=()
if [ -n "${TESSALY_FUZZ_CXX:-}" ]; then
    candidates=("$TESSALY_FUZZ_CXX")
else
    candidates=(clang++-21 clang++-20 clang++-19 clang++-18 clang++-17 clang++-16 clang++)
fi
for c in "${candidates[@]}"; do
    command -v "$c" >/dev/null 2>&1 || continue
    for flags in "" "$compat_flags"; do
        # shellcheck disable=SC2086  # flags are separate words
        if "$c" -std=c++2b $flags -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" \
            -o "$probe_dir/probe" >/dev/null 2>&1; then
            cxx=$(command -v "$c")
            cxx_flags=$flags
            break 2
        fi
    done
done
if [ -z "$cxx" ]; then
    echo "fuzz/run.sh: no clang++ here builds C++23 std::expected with libFuzzer (tried: ${candidates[*]})." >&2
    echo "fuzz/run.sh: clang 16 or later is needed, e.g. apt-get install clang-16 libclang-rt-16-dev" >&2
    exit 1
fi

# A build directory configured with another compiler cannot be reused.
if [ -f "$build/CMakeCache.txt" ] &&
    ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$cxx_flags" \
    -DTESSALY_PYTHON=OFF -DTESSALY_FUZZ=ON -DTESSALY_SANITIZE=ON >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"

python=$(command -v python3)
known_seeds=$("$python" "$here/seeds.py" --targets)
failed=()
for t in "${targets[@]}"; do
    corpus="$build/corpus-$t"
    artifacts="$build/artifacts-$t"
    mkdir -p "$corpus" "$artifacts"
    if grep -qx "$t" <<<"$known_seeds"; then
        "$python" "$here/seeds.py" "$corpus" "$t"
    fi
    echo "== $t: ${seconds}s, corpus $corpus"
    if ! "$build/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus"; then
        failed+=("$t")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz/run.sh: crashes in ${failed[*]}; inputs in $build/artifacts-<target>/" >&2
    exit 1
fi
echo "fuzz/run.sh: no crashes in ${targets[*]}"
