#!/usr/bin/env bash
# Builds the libFuzzer targets (one per fuzz/*.cpp) with sanitizers into
# build/fuzz and runs each for SECONDS seconds on its corpus in
# build/fuzz/corpus-<target>, several targets side by side. Prints one line per
# target (executions, corpus size, result); the whole libFuzzer log of each
# target is in build/fuzz/logs/<target>.log, and the report of a crash is
# printed. Exits non-zero if any target finds a crash.
#
#   fuzz/run.sh SECONDS [TARGET...]    no TARGET: every target
#   fuzz/run.sh --build                only configure and build everything in
#                                      build/fuzz: the fuzz targets and the C++
#                                      unit tests under the same sanitizers
#
# TESSALY_FUZZ_CXX names the compiler; otherwise the newest clang++ that can
# build the core is taken. TESSALY_FUZZ_JOBS is how many targets run at once
# (default: the number of cores). The seeds come from fuzz/seeds.py, run with
# the project's virtual environment (.venv, made by ./dev).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build="$root/build/fuzz"
# cmake and ninja as ./dev installs them, when it has.
[ -d "$root/.venv/bin" ] && PATH="$root/.venv/bin:$PATH"

usage() {
    echo "usage: fuzz/run.sh SECONDS [TARGET...] | fuzz/run.sh --build" >&2
    exit 2
}

[ $# -ge 1 ] || usage
build_only=false
seconds=0
if [ "$1" = --build ]; then
    [ $# -eq 1 ] || usage
    build_only=true
else
    seconds=$1
    # libFuzzer reads a total time of 0 as "no limit".
    [[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || usage
fi
shift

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
pick_compiler() {
    local probe_dir
    probe_dir=$(mktemp -d)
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
    local compat_flags="-D__cpp_concepts=202002L -Wno-macro-redefined -Wno-builtin-macro-redefined"
    local candidates=() c flags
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
                rm -rf "$probe_dir"
                return
            fi
        done
    done
    rm -rf "$probe_dir"
    echo "fuzz/run.sh: no clang++ here builds C++23 std::expected with libFuzzer (tried: ${candidates[*]})." >&2
    echo "fuzz/run.sh: clang 16 or later is needed, e.g. apt-get install clang-16 libclang-rt-16-dev" >&2
    exit 1
}

cxx=""
cxx_flags=""
pick_compiler

# A build directory configured with another compiler or generator cannot be reused.
if [ -f "$build/CMakeCache.txt" ] &&
    ! { grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$build/CMakeCache.txt" &&
        grep -qx "CMAKE_GENERATOR:INTERNAL=Ninja" "$build/CMakeCache.txt"; }; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# One configuration for all that is built with clang and the sanitizers: the
# fuzz targets and, beside them, the unit tests (run by ./dev test).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$cxx_flags" "${launcher[@]}" \
    -DTESSALY_PYTHON=OFF -DTESSALY_FUZZ=ON -DTESSALY_TESTS=ON -DTESSALY_SANITIZE=ON -DTESSALY_WERROR=ON >/dev/null
if $build_only; then
    exec cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)"
fi
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" >"$build/build.log" ||
    { cat "$build/build.log"; exit 1; }

python="$root/.venv/bin/python"
[ -x "$python" ] || { echo "fuzz/run.sh: no $python; run ./dev test (or ./dev example) once to make it" >&2; exit 1; }
known_seeds=$("$python" "$here/seeds.py" --targets)
mkdir -p "$build/logs"

# The longest input each target is given, where 4 KiB (libFuzzer's default) is more than
# its format needs and its cost grows with the input: text files of a few blocks (a registry
# of a few names and versions), a page of a handful of objects, a scene object or key of a few
# dozen references, and the two logic objects, whose inputs past 2 KiB took more than half of
# the time.
max_len_of() {
    case $1 in
        fuzz_sdl_registry) echo 512 ;;
        fuzz_sdl | fuzz_age | fuzz_page | fuzz_page_set | fuzz_scene_object | fuzz_key) echo 1024 ;;
        fuzz_python_file_mod | fuzz_responder) echo 2048 ;;
        *) echo 4096 ;;
    esac
}

# Runs one target; prints its line and leaves "ok" or "crash" in logs/<target>.result.
fuzz_one() {
    local t=$1 corpus="$build/corpus-$t" artifacts="$build/artifacts-$t" log="$build/logs/$t.log"
    local result=ok start=$SECONDS
    mkdir -p "$corpus" "$artifacts"
    if grep -qx "$t" <<<"$known_seeds"; then
        "$python" "$here/seeds.py" "$corpus" "$t"
    fi
    "$build/$t" -max_total_time="$seconds" -max_len="$(max_len_of "$t")" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" \
        >"$log" 2>&1 || result=FAILED
    local runs corpus_size
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    corpus_size=$(find "$corpus" -type f | wc -l)
    local line report=""
    line=$(printf '%-24s %-6s %9s runs  corpus %5s  %3ss' "$t" "$result" "${runs:-?}" "$corpus_size" \
        "$((SECONDS - start))")
    if [ "$result" != ok ]; then
        # The crash report without libFuzzer's progress lines.
        report=$(grep -Ev '^#[0-9]+[[:space:]]+(INITED|NEW|REDUCE|RELOAD|pulse)' "$log" | sed "s|^|    $t: |")
    fi
    # One write, so that the lines of targets run side by side do not mix.
    printf '%s\n' "$line${report:+$'\n'$report}"
    echo "$result" >"$build/logs/$t.result"
}

jobs=${TESSALY_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz/run.sh: TESSALY_FUZZ_JOBS must be a positive number" >&2; exit 2; }
running=0
for t in "${targets[@]}"; do
    rm -f "$build/logs/$t.result"
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    fuzz_one "$t" &
    running=$((running + 1))
done
wait

failed=()
for t in "${targets[@]}"; do
    [ "$(cat "$build/logs/$t.result" 2>/dev/null)" = ok ] || failed+=("$t")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz/run.sh: crashes in ${failed[*]}; inputs in $build/artifacts-<target>/, logs in $build/logs/" >&2
    exit 1
fi
echo "fuzz/run.sh: no crashes in ${#targets[@]} targets, ${seconds}s each"
