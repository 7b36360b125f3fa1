# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: installs clang and its runtimes when
# missing, and defines clang_configure <folder> <compile flags> [cmake options...], which
# configures a Ninja build with clang apart from ./build (once).
root=$(pwd)
scripts/install-deps.sh sanitizers

jobs=${JOBS:-$(nproc)}
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks inside libraries outside the project are theirs, not ours: see the file.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

clang_configure() {
  local dir=$1 flags=$2
  shift 2
  local launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang "${launcher[@]}" \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" "$@"
  fi
}
