# Shared by the scripts: bootstraps the machine and sets up the build environment.
# shellcheck shell=bash
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sqlite_dir=$("$root/scripts/bootstrap" | tail -n 1)
# The compiler cache lives outside the clone, so later clones on this machine reuse it.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-mail/ccache}
# Clones in other folders share the cache: paths below the clone are hashed relative to it.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1

# configure_and_build PRESET: configures (once) and builds one CMake preset.
configure_and_build() {
  cmake --preset "$1" -S "$root" -DSQLITE3MC_DIR="$sqlite_dir" >/dev/null
  cmake --build "$root/build/$1" --parallel "$(nproc)"
}
