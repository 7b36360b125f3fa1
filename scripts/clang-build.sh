# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: installs clang and its runtimes when
# missing and configures (once) the one instrumented build both use, ./build-asan, apart from
# ./build: clang, AddressSanitizer and UndefinedBehaviorSanitizer everywhere, libFuzzer's
# coverage too, so that the fuzz targets and the sanitized suite share one build.
root=$(pwd)
scripts/install-deps.sh sanitizers

jobs=${JOBS:-$(nproc)}
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks inside libraries outside the project are theirs, not ours: see the file.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
if [ ! -f build-asan/CMakeCache.txt ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKORA_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
fi
