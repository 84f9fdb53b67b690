# Shared by the scripts: bootstraps the machine and sets up the build environment.
# shellcheck shell=bash
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sqlite_dir=$("$root/scripts/bootstrap" | tail -n 1)
# The compiler cache lives outside the clone, so later clones on this machine reuse it.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-mail/ccache}
# Clones in other folders share the cache: paths below the clone are hashed relative to it.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1

# usable_cores: the processors this process may really use. nproc follows the affinity mask
# (taskset); a container's CPU quota (cgroup v2 cpu.max, v1 cfs_quota_us) can allow fewer still,
# and a machine that reports fifteen processors may give two.
usable_cores() {
  local cores quota period
  cores=$(nproc)
  if read -r quota period 2>/dev/null </sys/fs/cgroup/cpu.max; then :
  elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then
    quota=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us) period=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
  fi
  if [[ ${quota:-max} =~ ^[0-9]+$ ]] && ((quota > 0 && period > 0)); then
    quota=$(((quota + period - 1) / period))
    ((quota < cores)) && cores=$quota
  fi
  echo "$cores"
}

# configure_and_build PRESET: configures (once) and builds one CMake preset.
configure_and_build() {
  cmake --preset "$1" -S "$root" -DSQLITE3MC_DIR="$sqlite_dir" >/dev/null
  cmake --build "$root/build/$1" --parallel "$(usable_cores)"
}
