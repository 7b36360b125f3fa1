# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: installs clang and its runtimes when
# missing and configures (once) the one instrumented build both use, ./build-asan, apart from
# ./build: clang, AddressSanitizer and UndefinedBehaviorSanitizer everywhere, libFuzzer's
# coverage too, so that the fuzz targets and the sanitized suite share one build.
root=$(pwd)
scripts/install-deps.sh sanitizers

jobs=${JOBS:-$(nproc)}
# Every sanitized executable carries intercept_tls_get_addr=0 in its built-in defaults
# (cmake/sanitizer_defaults.cpp says why); the options each script sets start from the same
# value, so that a binary built before those defaults existed is run the same way.
asan_base="intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks inside libraries outside the project are theirs, not ours: see the file.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

# A developer's ccache speeds rebuilds; CI builds from nothing and takes nothing from earlier runs.
launcher=()
if [ -z "${CI:-}" ] && command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Configured every time (quick when nothing changed), so that an older build-asan takes on new
# options too.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKORA_FUZZ=ON \
  -DVELKORA_SANITIZED=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
